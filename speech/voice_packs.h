// Mounting a voice: the speaker's package (a pack in the folder the link
// "voices" names) at "/speechnav", with the links "spx" (its "snd" folder:
// the sounds) and "spx_xml" (its root: "speech.xml", "len.xml"), and the
// common pack "uni.fpak" (in the folder of "voicesUNI") at "/speechnavUNI",
// with "spxUNI" and "spxUNI_xml". The sentence table is then rebuilt by the
// caller ("RebuildSentences").
//
// A package that cannot be opened changes nothing: the voice mounted before
// stays. Without "uni.fpak" the speaker is mounted, "/speechnavUNI" stays
// empty and the result tells the caller not to rebuild the sentences.
// A file name is a plain name in the folder: one holding "/" or "\", or
// naming "." or "..", is refused like a missing one.
//
// Main thread, like every mounting.
#pragma once

#include "core/str.h"

namespace fsys
{
class CFileSystem;
}

namespace speechnav
{
enum class VoiceMountResult
{
    Mounted,       // both packs mounted: rebuild the sentences
    VoiceMissing,  // the package does not open; nothing changed
    VoiceDamaged,  // it opens but is no pack: "/speechnav" is left empty
    CommonMissing, // the speaker is mounted; "uni.fpak" did not mount
};

VoiceMountResult MountVoicePackage(const CStr& fileName, fsys::CFileSystem* fs = nullptr);

}
