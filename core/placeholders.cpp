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












