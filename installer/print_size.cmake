# Prints the size of the installer just made: cmake -DFILE=<installer> -P print_size.cmake
file(SIZE ${FILE} bytes)
get_filename_component(name ${FILE} NAME)
math(EXPR kib "(${bytes} + 1023) / 1024")
message("${name}: ${bytes} bytes (${kib} KiB)")
