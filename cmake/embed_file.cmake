# cmake -DIN=file -DOUT=source.cpp -DSYM=name -P embed_file.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the initialiser into lines of 32 bytes so compilers and editors cope with large files.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "#include <cstddef>\nextern \"C\" {\nextern const unsigned char ${SYM}[];\nextern const std::size_t ${SYM}_size;\nalignas(16) const unsigned char ${SYM}[] = {\n${bytes}0};\nconst std::size_t ${SYM}_size = ${size};\n}\n")
