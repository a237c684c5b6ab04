// message_box.cpp — MessageBoxA on SDL message boxes. Every box is also written
// to standard error, so that it is seen in unattended runs; tests answer boxes
// through testMessageBoxAnswerer instead of a user.
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/linux/test_hooks.h"
#include "platform/win32.h"

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "Error";
    fprintf(stderr, "%s: %s\n", caption, text);
    if (testMessageBoxAnswerer)
        return testMessageBoxAnswerer(text, caption, type);

    bool yesNo = (type & 0xF) == MB_YESNO;
    // Return answers Yes (or OK), Escape answers No (or OK).
    const SDL_MessageBoxButtonData okButton[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"},
    };
    const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"},
    };
    Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    switch (type & 0xF0) {
    case MB_ICONSTOP: flags |= SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONEXCLAMATION: flags |= SDL_MESSAGEBOX_WARNING; break;
    default: flags |= SDL_MESSAGEBOX_INFORMATION; break;
    }
    SDL_MessageBoxData box = {};
    box.flags = flags;
    box.title = caption;
    box.message = text;
    box.numbuttons = yesNo ? 2 : 1;
    box.buttons = yesNo ? yesNoButtons : okButton;
    int answer = -1;
    // Without a display (or fonts to draw with) the box cannot be shown: the
    // report on stderr stands, and the answer is the cautious one.
    if (SDL_ShowMessageBox(&box, &answer) != 0 || answer < 0)
        return yesNo ? IDNO : IDOK;
    return answer;
}
