// tests/support/RefusingOutput.h
// An output stream that accepts the first `room` bytes and refuses every write that would go past them,
// as a full disk or a closed peer would: writers under test must report the refusal.
#pragma once

#include "core/streams/TOutputStream.h"

#include <cstdint>
#include <string>

class RefusingOutput : public TOutputStream
{
public:
    explicit RefusingOutput(uint64_t room) : mRoom(room) {}

    bool write(const void* data, uint64_t size) override
    {
        if (size > mRoom)
            return false;
        mRoom -= size;
        accepted.append(static_cast<const char*>(data), size);
        return true;
    }

    // Every byte accepted so far, in order.
    std::string accepted;

private:
    uint64_t mRoom;
};
