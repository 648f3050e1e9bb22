# Windows implementations: system libraries of the platform services, data Windows lacks.
target_link_libraries(vesk_platform PUBLIC ws2_32)
# SHA-256 of the updater.
target_link_libraries(vesk_platform PUBLIC bcrypt)
# Adapter list of the Network port.
target_link_libraries(vesk_platform PUBLIC iphlpapi)
# DPAPI of the Protector port.
target_link_libraries(vesk_platform PUBLIC crypt32)
# The HTTP port.
target_link_libraries(vesk_platform PUBLIC winhttp)
# (wintrust.dll, for the updater's Authenticode check, is loaded at run time: the arm64
# toolchain has no import library for it.)

include(${CMAKE_CURRENT_LIST_DIR}/TehranZone.cmake)
vesk_embed_tehran_zone(vesk_platform)

# The shell's system libraries, the program's resources and subsystem, and the toolchain's
# runtime gaps.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsProgram.cmake)
