/*
 * Announces favourites once as the vehicle nears them. Run queries the store twice, for the near
 * box and for a plain box of twice the radius, forgets announced entries missing from the second,
 * then posts a sound for new near hits and records them. The alerted list and the played marks
 * carry over from pass to pass.
 */
#include "poi/favourite_alerts.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "poi/alert_sounds.h"

#include <algorithm>

FavouriteAlertStep::FavouriteAlertStep(CFavoritesStore& store, std::function<void(const CStr&)> post)
    : m_store(store), m_post(std::move(post))
{
}

void FavouriteAlertStep::Run(i32 lat, i32 lon, i32 heading, i32 appType)
{
    m_store.CheckProximityAlerts(lat, lon, appType == 0 ? 2 : 0, m_near, heading, 100);
    m_store.CheckProximityAlerts(lat, lon, 0, m_far, heading, 200);

    // Forget what left twice the radius (and whatever belongs to a set that
    // is gone: its id matches no hit).
    std::list<FavAlertEntry>& entries = m_alerted.Entries();
    for (auto it = entries.begin(); it != entries.end();)
    {
        const bool stays = std::any_of(m_far.begin(), m_far.end(),
                                       [&](const FavoriteHit& hit) { return IsSameFavourite(*it, hit.setId, hit.id); });
        it = stays ? std::next(it) : entries.erase(it);
    }

    // New near hits are compared with the entries there before this pass.
    const size_t before = entries.size();
    for (const FavoriteHit& hit : m_near)
    {
        const auto end = std::next(entries.begin(), static_cast<std::ptrdiff_t>(before));
        if (std::any_of(entries.begin(), end,
                        [&](const FavAlertEntry& entry) { return IsSameFavourite(entry, hit.setId, hit.id); }))
            continue;
        const CFavoritesDb* db = m_store.FindDbById(hit.setId);
        const i32 sound = db ? db->GetVoice() : -1;
        if (sound >= 0 && static_cast<u32>(sound) < g_poiVoicesNames.GetSize())
        {
            // The sound list can have grown since the last pass; new marks start as not played.
            if (m_played.size() < g_poiVoicesNames.GetSize())
                m_played.resize(g_poiVoicesNames.GetSize(), 0);
            // A hit whose sound is already marked posts nothing but is still recorded below, so it
            // stays silent until it is forgotten.
            if (!m_played[sound])
            {
                m_post(CStr(u"VoiceCommand ") + g_poiVoicesNames.GetAt(static_cast<u32>(sound)));
                m_played[sound] = 1;
            }
        }
        else if (db && m_badSoundLogged.insert(hit.setId).second)
        {
            LogPrintf("favourites: set %s has no alert sound %d", WideToUtf8String(db->GetDisplayName()).c_str(),
                      sound);
        }
        m_alerted.Append(hit.setId, hit.id, hit.position.lat, hit.position.lon, hit.type);
    }

    // The count is shared by all sounds: passes 1 to 20 use one round of marks, pass 21 starts
    // afresh.
    if (++m_passes >= kPassesPerReset)
    {
        m_passes = 0;
        std::fill(m_played.begin(), m_played.end(), 0);
    }
}
