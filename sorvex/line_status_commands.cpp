/*
 * Hands out small numbers for lists of values and resolves them again, through one append-only
 * table whose mutex both functions take.
 */
#include "sorvex/line_status_commands.h"

#include <array>
#include <mutex>

namespace LineStatus {

namespace {

constexpr int kMaxLists = 32;

struct ListTable {
    std::mutex lock;
    std::array<std::span<const int32_t>, kMaxLists> lists;
    int count = 0;
};

ListTable& Table()
{
    static ListTable table;
    return table;
}

}  // namespace

int RegisterValueList(std::span<const int32_t> values)
{
    ListTable& t = Table();
    std::lock_guard guard(t.lock);
    // Lists match by address and length, not by content, so equal arrays at two addresses get two
    // handles. The first list stored gets 1.
    for (int i = 0; i < t.count; i++)
        if (t.lists[i].data() == values.data() && t.lists[i].size() == values.size())
            return i + 1;
    if (t.count == kMaxLists)
        return 0;
    t.lists[t.count++] = values;
    return t.count;
}

std::span<const int32_t> FindValueList(int handle)
{
    ListTable& t = Table();
    std::lock_guard guard(t.lock);
    if (handle < 1 || handle > t.count)
        return {};
    return t.lists[handle - 1];
}

}  // namespace LineStatus
