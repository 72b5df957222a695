# cmake -DINPUT=<file.res> -DOUTPUT=<file.cpp> -P embed_res.cmake
# Writes a C++ source that holds the bytes of INPUT and defines
# platform::res::EmbeddedResources() over them.

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "embed_res: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}" "// Generated from ${INPUT} by embed_res.cmake; do not edit.
#include \"platform/res/embedded_res.h\"

namespace {

alignas(4) const uint8_t kResources[] = {
    ${bytes}
};

}  // namespace

namespace platform::res {

ByteSpan EmbeddedResources() { return ByteSpan{kResources, sizeof(kResources)}; }

}  // namespace platform::res
")
