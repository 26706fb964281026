// Program entry of kob.
#include "core/startup.h"
#if defined(KOB_WINDOWS)
#include "gui/gui.h"
#endif

int main(int argc, char **argv)
{
#if defined(KOB_WINDOWS)
    platform_front_end = gui_front_end(); // used while window_mode asks for it
#endif
    editor_main(argc, argv);
}
