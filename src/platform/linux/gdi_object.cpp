/*
 * Releases any GDI object the layer made through GdiObject's virtual destructor; a null handle
 * gives FALSE.
 */
#include "platform/linux/gdi_object.h"
#include "platform/win32.h"

BOOL DeleteObject(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    delete static_cast<GdiObject*>(object);
    return TRUE;
}
