# Writes a message catalogue (.mo) into a C++ source as the bytes of the
# catalogue that polishCatalogue() reads: cmake -DINPUT=pl.mo
# -DOUTPUT=polish_catalogue.cpp -P embed_catalogue.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE ${OUTPUT}.new "// Made from the Polish message catalogue by cmake/embed_catalogue.cmake.
#include \"catalogue.h\"

namespace kwv {
namespace {
const unsigned char kBytes[] = {
${bytes}};
}  // namespace

const MessageCatalogue& polishCatalogue() {
  static const MessageCatalogue catalogue(kBytes);
  return catalogue;
}

}  // namespace kwv
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
