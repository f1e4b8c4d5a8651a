// The SDP data element readers, one chosen by the first input byte, on the rest of the
// input; each answer is checked against what the reader promises. The last choice walks the
// whole input as a list of elements, down into every sequence.

#include "core/bt/SdpElements.h"
#include "fuzz/FuzzSupport.h"

#include <optional>

namespace {

using Bytes = const std::uint8_t*;

// A reader's answer lies within [element, end].
bool Within(Bytes position, Bytes element, Bytes end) {
    return position >= element && position <= end;
}

// A reader that ends in end for a malformed element moves on, unless there was nothing.
void RequireProgress(Bytes next, Bytes element, Bytes end) {
    Require(Within(next, element, end) && (next > element || element == end));
}

void CheckElementEnd(Bytes element, Bytes end) {
    Bytes next = ElementEnd(element, end);
    Require(next == nullptr || (next > element && next <= end));
}

void CheckSkipElement(Bytes element, Bytes end) {
    RequireProgress(SkipElement(element, end), element, end);
}

void CheckSequenceHeader(Bytes element, Bytes end) {
    std::uint32_t length = 0xDEADBEEF;
    Bytes first = ReadSequenceHeader(element, length, end);
    Require(Within(first, element, end));
    if (first == element || first == end)
        Require(length == 0);
    else
        Require(length <= static_cast<std::size_t>(end - first));
}

void CheckUuid(Bytes element, Bytes end) {
    Uuid128 uuid;
    uuid.fill(0xA5);
    const Uuid128 before = uuid;
    Bytes next = ReadUuid(element, uuid, end);
    Require(Within(next, element, end));
    if (next == element)
        Require(uuid == before);
}

void CheckText(Bytes element, Bytes end, std::size_t skip) {
    std::optional<std::string> text = "not reset";
    Bytes next = ReadText(element, text, end, skip);
    Require(Within(next, element, end));
    if (next == element) {
        Require(!text);
    } else if (text) {
        // A copy of the value: it cannot be longer than the element, nor hold a zero.
        Require(text->size() + skip < static_cast<std::size_t>(next - element));
        Require(text->find('\0') == std::string::npos);
        Touch(*text);
    }
}

void CheckUnsigned(Bytes element, Bytes end) {
    std::uint32_t value = 0;
    RequireProgress(ReadUnsigned(element, value, end), element, end);
}

void CheckBoolean(Bytes element, Bytes end) {
    std::uint8_t value = 0;
    RequireProgress(ReadBoolean(element, value, end), element, end);
}

// Every element of [element, end) in turn, and the inside of each sequence; the sequence's
// length must end exactly where the element does.
void Walk(Bytes element, Bytes end, int depth) {
    while (element < end) {
        Bytes next = ElementEnd(element, end);
        if (!next) {
            Require(SkipElement(element, end) == end);
            return;
        }
        Require(SkipElement(element, end) == next);
        std::uint32_t length = 0;
        Bytes first = ReadSequenceHeader(element, length, end);
        if (first != element) {
            Require(first + length == next);
            if (depth < 64)
                Walk(first, next, depth + 1);
        }
        element = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const std::unique_ptr<std::uint8_t[]> bytes = HeapCopy(data + 1, size - 1);
    Bytes element = bytes.get();
    Bytes end = element + (size - 1);
    switch (choice % 9) {
    case 0:
        CheckElementEnd(element, end);
        break;
    case 1:
        CheckSkipElement(element, end);
        break;
    case 2:
        CheckSequenceHeader(element, end);
        break;
    case 3:
        CheckUuid(element, end);
        break;
    case 4:
        CheckText(element, end, 0);
        break;
    case 5:
        CheckText(element, end, 2);
        break;
    case 6:
        CheckUnsigned(element, end);
        break;
    case 7:
        CheckBoolean(element, end);
        break;
    default:
        Walk(element, end, 0);
        break;
    }
    return 0;
}
