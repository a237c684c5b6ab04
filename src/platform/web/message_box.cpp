// message_box.cpp — MessageBoxA as the page's own dialogs: a question is a
// confirm() (OK = Yes, Cancel = No), anything else an alert(). Every box is
// also written to the console (standard error), so that it is seen in
// unattended runs.
#include <emscripten.h>

#include <cstdio>

#include "platform/win32.h"

namespace {

EM_JS(int, AskPage, (const char* caption, const char* text, int question), {
    var message = UTF8ToString(caption) + '\n\n' + UTF8ToString(text);
    if (question) return confirm(message) ? 1 : 0;
    alert(message);
    return 1;
});

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "Error";
    fprintf(stderr, "%s: %s\n", caption, text);
    bool question = (type & 0xF) == MB_YESNO;
    int answer = AskPage(caption, text, question);
    if (!question)
        return IDOK;
    return answer ? IDYES : IDNO;
}
