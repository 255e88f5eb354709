// A plain application object for the frame: it shows the desktop on its
// background, accepts "Quit" and the command names that do nothing, and ends
// cleanly. The program runs it until the full application object takes over.
#pragma once

#include "shell/app_frame.h"

class CBasicApp : public CAppFrame
{
public:
    CBasicApp();

    void InitInstance() override;
    void OnScreenSizeChanged(i32 width, i32 height) override;

private:
    void OnQuit(const CStr& argument);
    void OnNothing(const CStr& argument);
    void PaintBackground();
};
