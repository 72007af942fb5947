// A player's table of record handlers: one entry for each record kind it plays, keyed by the
// kind as WmfRecords.h or EmfRecords.h names it. The table is sorted when the program is
// compiled, so that a record's handler is found by binary search; a kind given two handlers
// does not compile. (A null handler is not looked for there: with the address sanitizer, GCC
// cannot compare a function's address with null in a constant expression.) Records without
// an entry are skipped. Internal to the player.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace mirel {

template <class TRecord, class THandler>
struct TRecordHandler {
    TRecord Record;
    THandler Play;
};

template <class TRecord, class THandler, std::size_t N>
class TRecordTable {
public:
    using TEntry = TRecordHandler<TRecord, THandler>;

    consteval explicit TRecordTable(std::array<TEntry, N> Entries) : FEntries(Entries) {
        std::sort(FEntries.begin(), FEntries.end(), Before);
        for (std::size_t I = 1; I < N; ++I)
            if (FEntries[I - 1].Record == FEntries[I].Record)
                throw "a record kind has two handlers";
    }

    // The handler of Record; null when the player does not play it.
    THandler Find(TRecord Record) const {
        const auto It = std::lower_bound(FEntries.begin(), FEntries.end(), TEntry{Record, nullptr},
                                         Before);
        return It != FEntries.end() && It->Record == Record ? It->Play : nullptr;
    }

private:
    static constexpr bool Before(const TEntry& A, const TEntry& B) { return A.Record < B.Record; }
    std::array<TEntry, N> FEntries;
};

// The table of the handlers listed, as in
//   constexpr auto Handlers = RecordTable<TWmfRecord, THandler>({{TWmfRecord::LineTo, LineTo}});
template <class TRecord, class THandler, std::size_t N>
consteval auto RecordTable(const TRecordHandler<TRecord, THandler> (&Entries)[N]) {
    return TRecordTable<TRecord, THandler, N>(std::to_array(Entries));
}

} // namespace mirel
