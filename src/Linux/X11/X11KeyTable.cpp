#include "Linux/X11/X11KeyTable.h"

#include <X11/keysym.h>

#include <array>

namespace tandrel::platform {

namespace {

struct Row {
    unsigned xKeycode;  // evdev keycode + 8
    KeySym keysym;      // NoSymbol: known by position only
    long long virtualKeyCode;
};

// The one table between X keys and stored key codes.
constexpr std::array<Row, 111> table{{
    {9, XK_Escape, 53},       {10, NoSymbol, 18},     {11, NoSymbol, 19},       {12, NoSymbol, 20},
    {13, NoSymbol, 21},       {14, NoSymbol, 23},     {15, NoSymbol, 22},       {16, NoSymbol, 26},
    {17, NoSymbol, 28},       {18, NoSymbol, 25},     {19, NoSymbol, 29},       {20, NoSymbol, 27},
    {21, NoSymbol, 24},       {22, XK_BackSpace, 51}, {23, XK_Tab, 48},         {24, NoSymbol, 12},
    {25, NoSymbol, 13},       {26, NoSymbol, 14},     {27, NoSymbol, 15},       {28, NoSymbol, 17},
    {29, NoSymbol, 16},       {30, NoSymbol, 32},     {31, NoSymbol, 34},       {32, NoSymbol, 31},
    {33, NoSymbol, 35},       {34, NoSymbol, 33},     {35, NoSymbol, 30},       {36, XK_Return, 36},
    {37, XK_Control_L, 59},   {38, NoSymbol, 0},      {39, NoSymbol, 1},        {40, NoSymbol, 2},
    {41, NoSymbol, 3},        {42, NoSymbol, 5},      {43, NoSymbol, 4},        {44, NoSymbol, 38},
    {45, NoSymbol, 40},       {46, NoSymbol, 37},     {47, NoSymbol, 41},       {48, NoSymbol, 39},
    {49, NoSymbol, 50},       {50, XK_Shift_L, 56},   {51, NoSymbol, 42},       {52, NoSymbol, 6},
    {53, NoSymbol, 7},        {54, NoSymbol, 8},      {55, NoSymbol, 9},        {56, NoSymbol, 11},
    {57, NoSymbol, 45},       {58, NoSymbol, 46},     {59, NoSymbol, 43},       {60, NoSymbol, 47},
    {61, NoSymbol, 44},       {62, XK_Shift_R, 60},   {63, XK_KP_Multiply, 67}, {64, XK_Alt_L, 58},
    {65, XK_space, 49},       {66, XK_Caps_Lock, 57}, {67, XK_F1, 122},         {68, XK_F2, 120},
    {69, XK_F3, 99},          {70, XK_F4, 118},       {71, XK_F5, 96},          {72, XK_F6, 97},
    {73, XK_F7, 98},          {74, XK_F8, 100},       {75, XK_F9, 101},         {76, XK_F10, 109},
    {77, XK_Num_Lock, 71},    {79, NoSymbol, 89},     {80, NoSymbol, 91},       {81, NoSymbol, 92},
    {82, XK_KP_Subtract, 78}, {83, NoSymbol, 86},     {84, NoSymbol, 87},       {85, NoSymbol, 88},
    {86, XK_KP_Add, 69},      {87, NoSymbol, 83},     {88, NoSymbol, 84},       {89, NoSymbol, 85},
    {90, NoSymbol, 82},       {91, NoSymbol, 65},     {94, NoSymbol, 10},       {95, XK_F11, 103},
    {96, XK_F12, 111},        {104, XK_KP_Enter, 76}, {105, XK_Control_R, 62},  {106, XK_KP_Divide, 75},
    {108, XK_Alt_R, 61},      {110, XK_Home, 115},    {111, XK_Up, 126},        {112, XK_Prior, 116},
    {113, XK_Left, 123},      {114, XK_Right, 124},   {115, XK_End, 119},       {116, XK_Down, 125},
    {117, XK_Next, 121},      {118, XK_Insert, 114},  {119, XK_Delete, 117},    {125, XK_KP_Equal, 81},
    {133, XK_Super_L, 55},    {134, XK_Super_R, 54},  {135, XK_Menu, 110},      {191, XK_F13, 105},
    {192, XK_F14, 107},       {193, XK_F15, 113},     {194, XK_F16, 106},       {195, XK_F17, 64},
    {196, XK_F18, 79},        {197, XK_F19, 80},      {198, XK_F20, 90},
}};

}  // namespace

long long virtualKeyCode(unsigned xKeycode, KeySym keysym) {
    if (keysym != NoSymbol) {
        for (const Row& row : table) {
            if (row.keysym == keysym) return row.virtualKeyCode;
        }
    }
    for (const Row& row : table) {
        if (row.xKeycode == xKeycode) return row.virtualKeyCode;
    }
    return unmappedKeyCodeBase + xKeycode;
}

}  // namespace tandrel::platform
