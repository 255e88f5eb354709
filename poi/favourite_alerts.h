// The position tick's favourites alert step: once a second, with the
// vehicle's position and course, it announces every favourite that comes
// within its set's alert radius (the box stretched toward the heading) and
// forgets it once it has left twice the radius (the plain box), so a
// favourite is announced again only after the vehicle went away. One sound
// is played at most once in 20 passes, however many favourites use it.
//
// Main thread.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "poi/favorites_store.h"

#include <functional>
#include <set>
#include <vector>

class FavouriteAlertStep
{
public:
    // post receives the commands to play ("VoiceCommand " + sound name).
    FavouriteAlertStep(CFavoritesStore& store, std::function<void(const CStr&)> post);

    // One pass at a position (1/3,600,000 degree) and a course in whole
    // degrees; appType 0 (normal) stretches the near box toward the course.
    void Run(i32 lat, i32 lon, i32 heading, i32 appType);

    const FavAlertList& GetAlerted() const { return m_alerted; }

    // Passes between two clearings of the played marks.
    static constexpr u32 kPassesPerReset = 20;

private:
    CFavoritesStore& m_store;
    std::function<void(const CStr&)> m_post;
    FavAlertList m_alerted;
    std::vector<u8> m_played; // one mark per sound number
    u32 m_passes = 0;
    std::set<u32> m_badSoundLogged; // sets whose sound number was logged
    std::vector<FavoriteHit> m_near;
    std::vector<FavoriteHit> m_far;
};
