// Built into each test executable for Windows: every stream it opens is
// binary unless it says otherwise, as a POSIX one is, and so are the
// standard streams. GoogleTest reads a
// captured standard output back in text mode, which would end it at a 1Ah
// byte. The programs themselves open every stream binary by name.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

namespace {

const int BinaryStreams = [] {
    _fmode = _O_BINARY;
    for (int fd = 0; fd <= 2; fd++) {
        _setmode(fd, _O_BINARY);  // opened before this ran
    }
    return 0;
}();

}  // namespace
