// Program entry of kob.
#include "core/startup.h"

int main(int argc, char **argv)
{
    editor_main(argc, argv);
}
