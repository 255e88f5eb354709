// Feeds arbitrary bytes to the legacy favourites reader and checks what the
// conversion relies on: a readable file gives no more records than its
// bytes can hold (each takes at least 32 bytes), and every text it read
// fits in the input.
#include "poi/favorites_db.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<FavoriteRecord> records;
    if (!ParseLegacyFavorites(data, size, records))
        return 0;
    if (records.size() * 32 > size)
        std::abort();
    size_t units = 0;
    for (const FavoriteRecord& record : records)
        units += record.name.GetLength() + record.comments.GetLength() + record.address.GetLength() +
                 record.phone.GetLength() + record.mail.GetLength() + record.web.GetLength();
    if (units * 2 > size)
        std::abort();
    return 0;
}
