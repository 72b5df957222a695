#pragma once
// Identifiers of the program's resources, shared by the resource script and
// the code.

#define IDD_MAIN 102
#define IDR_MAINFRAME 128
#define IDI_LOGO 136
#define IDC_CONNECTIONS 1000

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
