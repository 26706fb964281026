// Temporary definitions of functions whose modules are not built yet, so that
// every program links while the modules are written. Each entry names the
// module that will own it; the module's author deletes the entry when the real
// function lands. Nothing here may pretend to do the real work.

#include <cstdlib>
#include <cstring>

#include "core/message.h"
#include "core/records.h"
#include "efs/efs.h"
#include "excmd/excmd.h"
#include "excmd/filecmd.h"






// mime (decoding and encoding): not built yet.
#include "mime/mime.h"
int32_t mime_decode_running;
int mime_decode_range(LineNumber, LineNumber, int silent)
{
    if (!silent)
        msg_error("MIME decoding is not available yet");
    return 0;
}
int mime_encode_begin(int, const char *, int)
{
    msg_error("MIME encoding is not available yet");
    return 0;
}
int mime_encode_add(const char *, int) { return 0; }
char *mime_encode_finish(int *len) { *len = 0; return nullptr; }






