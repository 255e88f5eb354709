// Where the desktop and the skin reader get skin files from: images by name
// and dialog files by skin name. The skin resource locator implements it over
// the virtual file system; tests give small fakes.
#pragma once

#include "core/str.h"
#include "core/types.h"

class SkinFiles
{
public:
    virtual ~SkinFiles() = default;

    // The whole file of the image name; true when bytes is not empty.
    virtual bool LoadImageFile(const CStr& name, CStrA& bytes) = 0;
    // The first count bytes of an ".api" image, or any other image file
    // whole; true when bytes is not empty.
    virtual bool LoadImageHead(const CStr& name, CStrA& bytes, u32 count) = 0;
    // The skin dialog file of name in the current screen layout; false (and
    // bytes empty) when there is none.
    virtual bool LoadDialogFile(const CStr& name, CStrA& bytes) = 0;
};
