// The sounds still to be said, oldest first, and their decoding into PCM.
//
// CSoundSource is what the player (speech_queue.h) plays from. CSoundQueue
// holds counted references to sound files, resolved from sound names by the
// resource locator's sound lookup ("spx/" + name + ".adpcm", else
// "spxUNI/..."); FillBuffer takes the oldest out and decodes it whole (see
// adpcm.h) into 16-bit mono PCM at 44,100 Hz. Names without a file are
// skipped without a word. A file whose PCM would pass kMaxSoundFileBytes × 4
// is skipped with a log line: the size comes from the pack.
//
// Threads: the main thread (and the command handlers) append; the playback
// thread pops and decodes, outside the lock. The lock is re-entrant.
#pragma once

#include "core/fsys.h"
#include "core/str.h"
#include "platform/sync.h"
#include "speech/sound_list.h"

#include <deque>

class ISoundFileSource;

namespace speechnav
{
// The largest sound file decoded: 8 MiB of codes, about six minutes.
constexpr u32 kMaxSoundFileBytes = 8u << 20;
constexpr u32 kSoundRate = 44100;
constexpr u32 kSoundBits = 16;

class CSoundSource
{
public:
    virtual ~CSoundSource() = default;
    // Puts the next decoded sound into the buffer (bytes of 16-bit samples);
    // false when there is none.
    virtual bool FillBuffer(CStrA& buffer) = 0;
    // The sample rate in Hz and the bits per sample of what FillBuffer gives.
    virtual void GetFormat(u32& rate, u32& bits) = 0;
    // Drops every sound not yet taken.
    virtual void Clear() = 0;
};

class CSoundQueue : public CSoundSource
{
public:
    // The resolver is not owned and must outlive the queue.
    explicit CSoundQueue(ISoundFileSource* resolver) : m_resolver(resolver) {}
    CSoundQueue(const CSoundQueue&) = delete;
    CSoundQueue& operator=(const CSoundQueue&) = delete;

    // Resolves each name in order under the lock and appends those with a
    // file. The caller sets the player's queue ready event afterwards.
    void Enqueue(const SoundList& sounds);
    // Resolves one name outside the lock, then appends it under the lock.
    void EnqueueSound(const CStr& name);
    void Clear() override;
    // Moves the oldest reference into file (releasing what file held); false
    // when the queue is empty.
    bool PopFront(fsys::CFileRef& file);
    bool FillBuffer(CStrA& buffer) override;
    void GetFormat(u32& rate, u32& bits) override;

    size_t GetCount();
    i32 GetLockDepth() const { return m_lock.GetCount(); }

private:
    ISoundFileSource* m_resolver;
    plat::CountedCriticalSection m_lock;
    std::deque<fsys::CFileRef> m_files;
};
}
