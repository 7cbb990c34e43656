#include "process/OutputCollector.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace sealbright {
namespace {

// Past this size the output gets a reservation of kReservation bytes of address space.
constexpr std::size_t kLargeOutput = 4 * 1024 * 1024;
constexpr std::size_t kReservation = std::size_t{1} << 30;
constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;

// Only advice: without huge pages the text is the same, only written more slowly.
void AdviseHugePages(char* data, std::size_t size) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t alignedBegin = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t alignedEnd = (begin + size) & ~(kHugePage - 1);
    if (alignedEnd > alignedBegin) {
        ::madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE);
    }
}

} // namespace

void OutputCollector::Add(std::string_view bytes) {
    Reserve(3 * bytes.size() + 4); // the most that decoding can make of these bytes
    const std::size_t start = text_.size();
    decoder_.Decode(bytes, text_);
    Publish(start);
}

std::string OutputCollector::Finish() {
    const std::size_t start = text_.size();
    decoder_.Finish(text_);
    Publish(start);
    return std::move(text_);
}

void OutputCollector::Reserve(std::size_t more) {
    const std::size_t needed = text_.size() + more;
    if (needed <= text_.capacity() || needed < kLargeOutput) {
        return; // the string's own growth serves small outputs
    }
    try {
        text_.reserve(std::max(needed, std::max(kReservation, 2 * text_.capacity())));
        AdviseHugePages(text_.data(), text_.capacity());
    } catch (const std::bad_alloc&) {
        text_.reserve(2 * needed); // no room for the reservation: grow as strings do
    }
}

void OutputCollector::Publish(std::size_t start) {
    if (onOutput_ && text_.size() > start) {
        onOutput_(std::string_view(text_).substr(start));
    }
    if (!keep_) {
        text_.clear();
    }
}

} // namespace sealbright
