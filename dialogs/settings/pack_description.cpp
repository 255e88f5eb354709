/*
 * Reads a pack's description by mounting it in the caller's tree, copying the bytes of one file
 * and removing the mount before the text is converted.
 */
#include "dialogs/settings/pack_description.h"

#include "core/fsys.h"
#include "core/text_convert.h"

std::optional<CStr> ReadPackDescription(fsys::CFileSystem& fs, const CStr& osPath, const char16_t* mountPath)
{
    fsys::CStdioStream* stream = fsys::CStdioStream::Open(WideToUtf8String(osPath));
    if (!stream)
        return std::nullopt;
    // A pack that does not mount is deleted by MountPack and reads as having
    // no description.
    fs.MountPack(mountPath, stream);
    CStrA bytes;
    fs.Open(CStr(mountPath) + u"/id.tag").ReadAll(bytes);
    fs.Remove(mountPath);
    if (bytes.IsEmpty())
        return std::nullopt;
    const char* text = bytes.GetData();
    size_t size = bytes.GetLength();
    // The length is tested first so that the three reads stay inside the text. The casts are
    // needed because a signed char would never equal 0xEF.
    if (size >= 3 && static_cast<u8>(text[0]) == 0xEF && static_cast<u8>(text[1]) == 0xBB &&
        static_cast<u8>(text[2]) == 0xBF)
    {
        text += 3;
        size -= 3;
    }
    return Utf8ToWide(text, size);
}
