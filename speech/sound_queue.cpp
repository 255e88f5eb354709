/*
 * A queue of opened sound files, turned into samples one file at a time. Names are resolved as
 * they are queued, and those without a file are dropped. FillBuffer holds the lock only while it
 * takes a file off the front, so reading and decoding do not hold up threads that add or clear
 * sounds.
 */
#include "speech/sound_queue.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "gui/resource_locator.h"
#include "speech/adpcm.h"

namespace speechnav
{
void CSoundQueue::Enqueue(const SoundList& sounds)
{
    // Held for the whole list, so that sounds queued by another thread cannot land in the middle
    // of a sentence.
    plat::CountedCsLock lock(m_lock);
    for (const CStr& name : sounds)
    {
        fsys::CFileRef file = m_resolver ? m_resolver->OpenSound(name) : fsys::CFileRef();
        if (!file.IsEmpty())
            m_files.push_back(std::move(file));
    }
}

void CSoundQueue::EnqueueSound(const CStr& name)
{
    // A single sound has no order to protect, so it is opened before the lock is taken.
    fsys::CFileRef file = m_resolver ? m_resolver->OpenSound(name) : fsys::CFileRef();
    if (file.IsEmpty())
        return;
    plat::CountedCsLock lock(m_lock);
    m_files.push_back(std::move(file));
}

void CSoundQueue::Clear()
{
    // The references are released outside the lock: the last one of a pack
    // that left the tree closes its file.
    std::deque<fsys::CFileRef> dropped;
    {
        plat::CountedCsLock lock(m_lock);
        dropped.swap(m_files);
    }
}

bool CSoundQueue::PopFront(fsys::CFileRef& file)
{
    plat::CountedCsLock lock(m_lock);
    if (m_files.empty())
        return false;
    file = std::move(m_files.front());
    m_files.pop_front();
    return true;
}

size_t CSoundQueue::GetCount()
{
    plat::CountedCsLock lock(m_lock);
    return m_files.size();
}

bool CSoundQueue::FillBuffer(CStrA& buffer)
{
    fsys::CFileRef file;
    // Passes over files that are too long or unreadable until one is decoded. An empty file also
    // ends the loop with true and a buffer of length 0, so true does not promise any samples.
    while (PopFront(file))
    {
        const u32 size = file.GetSize();
        if (size > kMaxSoundFileBytes)
        {
            LogPrintf("speech: a sound file of %u bytes is longer than %u and is skipped", size, kMaxSoundFileBytes);
            continue;
        }
        CStrA codes;
        if (size > 0 && !file.ReadAll(codes))
        {
            LogPrintf("speech: a sound file of %u bytes could not be read", size);
            continue;
        }
        const u32 n = codes.GetLength();
        // Two 16-bit samples per byte.
        buffer.SetLength(4 * n);
        if (n > 0)
            DecodeAdpcm(codes.GetBytes(), n, reinterpret_cast<i16*>(buffer.Reserve(4 * n)));
        return true;
    }
    return false;
}

void CSoundQueue::GetFormat(u32& rate, u32& bits)
{
    rate = kSoundRate;
    bits = kSoundBits;
}
}
