#Requires -Version 7
# Runs the Win32 test executables natively on a Windows runner, the tests that skip themselves
# under Wine included (owners and DACLs, junctions, the private namespace, the Authenticode chain,
# WinHTTP's https rules):  run-native-tests.ps1 -Artifacts DIR -Results DIR
# DIR is one processor's folder of scripts/windows-artifacts. The test publisher's certificate
# is trusted in the machine's Root store for this run only and removed again, even on failure.
param(
  [Parameter(Mandatory = $true)][string]$Artifacts,
  [Parameter(Mandatory = $true)][string]$Results
)
Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

$root = (Resolve-Path -LiteralPath $Artifacts).Path
New-Item -ItemType Directory -Force -Path $Results | Out-Null
$results = (Resolve-Path -LiteralPath $Results).Path
$tests = Join-Path $root 'tests'

$cert = Import-Certificate -FilePath (Join-Path $root 'test-root.cer') -CertStoreLocation 'Cert:\LocalMachine\Root'
$failed = @()
try {
  foreach ($exe in @(Get-ChildItem -LiteralPath $tests -Filter '*_tests.exe')) {
    Write-Host "== $($exe.Name)"
    $xml = Join-Path $results "$($exe.BaseName).xml"
    # From the tests' folder, as ctest runs them: they read what lies beside them.
    Push-Location -LiteralPath $tests
    try {
      & $exe.FullName "--gtest_output=xml:$xml" 2>&1 |
        Tee-Object -FilePath (Join-Path $results "$($exe.BaseName).log") | Out-Host
      $code = $LASTEXITCODE
    } finally {
      Pop-Location
    }
    if ($code -ne 0) { $failed += "$($exe.Name) (exit $code)" }
  }
} finally {
  Remove-Item -LiteralPath "Cert:\LocalMachine\Root\$($cert.Thumbprint)"
}
if ($failed.Count -gt 0) { throw "failed: $($failed -join ', ')" }
