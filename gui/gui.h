// The window front end as the program sees it.
#pragma once

#include "platform/platform.h"

// The window's implementation of the terminal entry points (null on targets
// without a window of their own). The program installs it as
// platform_front_end before the start-up.
const PlatformFrontEnd *gui_front_end();
