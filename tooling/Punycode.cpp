/*
 * Encodes a label as Punycode. Code points below 0x80 are copied first. The main loop then handles
 * the remaining code points in rising order: for each smallest code point not yet handled, it
 * grows `delta` by the positions it passes and writes `delta` as a variable-length integer at each
 * occurrence. After each integer the bias is adapted. All arithmetic stays in 32 bits, and each
 * addition that could overflow is checked first and returns nothing instead.
 */
#include "Punycode.h"

#include <cstdint>
#include <limits>

namespace sealbright {
namespace {

// RFC 3492, section 5.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Digits 0 to 25 become a to z and 26 to 35 become 0 to 9; for example 27 gives '1'.
char Digit(std::uint32_t value) {
    return static_cast<char>(value < 26 ? 'a' + value : '0' + (value - 26));
}

// Section 6.1.
std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    // For example, delta 1000 with one point on the first call gives 1000/700 = 1, plus 1/1 = 2.
    // The loop does not run, since 2 ≤ 455, and the result is 36·2/(2+38) = 1.
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    // (36−1)·26/2 = 455: each pass scales delta down by 35 and raises k by one base.
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

} // namespace

std::optional<std::string> PunycodeEncode(std::u32string_view label) {
    std::string output;
    for (const char32_t c : label) {
        if (c < kInitialN) {
            output.push_back(static_cast<char>(c));
        }
    }
    const std::uint32_t basic = static_cast<std::uint32_t>(output.size());
    // Checked before the cast below, so `length` and every count of handled code points fit in 32
    // bits.
    if (label.size() >= kMax) {
        return std::nullopt;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(label.size());
    if (basic > 0) {
        output.push_back('-');
    }

    std::uint32_t n = kInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = kInitialBias;
    std::uint32_t handled = basic;
    while (handled < length) {
        // The smallest code point not yet handled.
        std::uint32_t m = kMax;
        for (const char32_t c : label) {
            if (c >= n && c < m) {
                m = c;
            }
        }
        // Ensures delta + (m − n)·(handled + 1) ≤ kMax before the addition is done.
        if (m - n > (kMax - delta) / (handled + 1)) {
            return std::nullopt;
        }
        delta += (m - n) * (handled + 1);
        n = m;
        for (const char32_t c : label) {
            if (c < n) {
                if (delta == kMax) {
                    return std::nullopt;
                }
                ++delta;
            } else if (c == n) {
                // The delta as a generalised variable-length integer.
                std::uint32_t q = delta;
                for (std::uint32_t k = kBase;; k += kBase) {
                    // The threshold t lies in [1, 26]. With bias 72, k = 36 and k = 72 give 1, and
                    // k = 108 reaches 72 + 26, giving 26.
                    const std::uint32_t t = k <= bias           ? kTMin
                                            : k >= bias + kTMax ? kTMax
                                                                : k - bias;
                    if (q < t) {
                        break;
                    }
                    // Traced with q = 745 and bias 72: k = 36 writes digit 10 ('k') and leaves q =
                    // 21; k = 72 writes digit 21 ('v') and leaves q = 0; at k = 108, 0 < 26 ends
                    // the loop, and the final digit is 'a'. The result is "kva".
                    output.push_back(Digit(t + (q - t) % (kBase - t)));
                    q = (q - t) / (kBase - t);
                }
                output.push_back(Digit(q));
                // The first integer after the basic code points is damped by 700 and the later
                // ones by 2.
                bias = Adapt(delta, handled + 1, handled == basic);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return output;
}

} // namespace sealbright
