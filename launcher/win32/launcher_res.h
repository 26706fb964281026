// Control numbers of the selection dialog SELECT (launcher.rc).
#pragma once

#define IDC_PROGRAM 1000 // editable combo box of the candidates
#define IDC_BROWSE 1003  // opens the program file chooser
