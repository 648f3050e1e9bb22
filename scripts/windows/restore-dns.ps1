#Requires -Version 7
# The runner's DNS settings around a run that changes them:
#   restore-dns.ps1 -Mode Record  -Path FILE   before anything changes them
#   restore-dns.ps1 -Mode Check   -Path FILE   fails unless every adapter is as recorded
#   restore-dns.ps1 -Mode Restore -Path FILE   puts every adapter back as recorded, then checks
# An adapter's servers are recorded as the TCP/IP stack keeps them: the NameServer value of its
# interface key holds the servers set by hand, and is empty when they come from DHCP. So an
# adapter that had static servers gets the same list back, and one that had none goes back to
# automatic servers (-ResetServerAddresses) rather than keeping what DHCP handed out.
param(
  [Parameter(Mandatory = $true)][ValidateSet('Record', 'Check', 'Restore')][string]$Mode,
  [Parameter(Mandatory = $true)][string]$Path
)
Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

function Get-StaticServers([string]$Guid, [string]$Stack) {
  $key = "HKLM:\SYSTEM\CurrentControlSet\Services\$Stack\Parameters\Interfaces\$Guid"
  $item = Get-ItemProperty -LiteralPath $key -Name NameServer -ErrorAction SilentlyContinue
  if ($null -eq $item -or -not $item.NameServer) { return @() }
  return @($item.NameServer -split '[,\s]+' | Where-Object { $_ })
}

function Get-DnsState {
  foreach ($adapter in @(Get-NetAdapter)) {
    [pscustomobject]@{
      Index = [int]$adapter.ifIndex
      Name  = [string]$adapter.Name
      IPv4  = @(Get-StaticServers $adapter.InterfaceGuid 'Tcpip')
      IPv6  = @(Get-StaticServers $adapter.InterfaceGuid 'Tcpip6')
    }
  }
}

function Format-Servers($servers) {
  $list = @($servers | Where-Object { $_ })
  if ($list.Count -eq 0) { return 'automatic' }
  return ($list -join ',')
}

# The adapters whose servers differ from the record, one line each.
function Compare-DnsState($recorded) {
  $now = @{}
  foreach ($a in @(Get-DnsState)) { $now[$a.Index] = $a }
  foreach ($r in @($recorded)) {
    if (-not $now.ContainsKey([int]$r.Index)) { continue }  # gone since: nothing to put back
    $a = $now[[int]$r.Index]
    foreach ($family in 'IPv4', 'IPv6') {
      $want = Format-Servers $r.$family
      $have = Format-Servers $a.$family
      if ($want -ne $have) { "$($r.Name) ${family}: $have, recorded $want" }
    }
  }
}

if ($Mode -eq 'Record') {
  $state = @(Get-DnsState)
  ConvertTo-Json -InputObject $state -Depth 3 | Set-Content -LiteralPath $Path -Encoding UTF8
  foreach ($a in $state) { Write-Host "$($a.Name): IPv4 $(Format-Servers $a.IPv4), IPv6 $(Format-Servers $a.IPv6)" }
  exit 0
}

if (-not (Test-Path -LiteralPath $Path)) {
  if ($Mode -eq 'Restore') { Write-Host "Nothing was recorded at ${Path}: DNS was not changed."; exit 0 }
  throw "nothing recorded at $Path"
}
$recorded = Get-Content -LiteralPath $Path -Raw | ConvertFrom-Json

if ($Mode -eq 'Restore') {
  foreach ($r in @($recorded)) {
    if (-not (Get-NetAdapter -InterfaceIndex $r.Index -ErrorAction SilentlyContinue)) { continue }
    # Back to automatic first (both families), then the static list of each family that had one.
    Set-DnsClientServerAddress -InterfaceIndex $r.Index -ResetServerAddresses
    $static = @(@($r.IPv4) + @($r.IPv6) | Where-Object { $_ })
    if ($static.Count -gt 0) { Set-DnsClientServerAddress -InterfaceIndex $r.Index -ServerAddresses $static }
  }
  Clear-DnsClientCache
}

$differences = @(Compare-DnsState $recorded)
if ($differences.Count -gt 0) {
  $differences | ForEach-Object { Write-Host $_ }
  throw "$($differences.Count) DNS setting(s) differ from the record"
}
Write-Host 'Every adapter has the DNS servers it had when recorded.'
