#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstring>

namespace orv {

// Name of an enumeration as the set type's name shows it; specialised beside each enumeration.
template <class E> struct SuperSetElementName;

void showSuperSetBoundsMessage(const QString& typeName);

// The framework's set over an enumeration range lo .. hi: 256 bits in 32 bytes, element k being bit
// k mod 8 of byte k div 8. Elements outside lo .. hi are never added and never contained. The byte image
// is stored as it is (the Holter analysis header holds one), so its layout is file format.
template <class E, int lo, int hi> class SuperSet {
public:
    static constexpr int kBytes = 32;

    SuperSet() { checkBounds(); }
    SuperSet(const SuperSet& other) : bits_(other.bits_) { checkBounds(); }
    SuperSet& operator=(const SuperSet& other) {
        if (this != &other)
            bits_ = other.bits_;
        return *this;
    }

    // Adds the element when lo <= e <= hi; ignores any other value. Chains.
    SuperSet& operator<<(E e) {
        const int k = int(e);
        if (k >= lo && k <= hi && inStorage(k))
            bits_[size_t(k / 8)] |= quint8(1u << (k % 8));
        return *this;
    }
    bool Contains(E e) const {
        const int k = int(e);
        if (k < lo || k > hi || !inStorage(k))
            return false;
        return (bits_[size_t(k / 8)] >> (k % 8)) & 1u;
    }
    SuperSet& Clear() {
        bits_.fill(0);
        return *this;
    }
    bool operator==(const SuperSet& other) const { return bits_ == other.bits_; }

    // The 32 bytes as stored, and a set from them (fewer bytes leave the rest empty).
    const std::array<quint8, kBytes>& bytes() const { return bits_; }
    static SuperSet fromBytes(const char* data, int n) {
        SuperSet s;
        std::memcpy(s.bits_.data(), data, size_t(qBound(0, n, kBytes)));
        return s;
    }

    static QString typeName() {
        return QStringLiteral("SuperSet<%1,%2,%3>")
            .arg(QString::fromLatin1(SuperSetElementName<E>::value))
            .arg(lo)
            .arg(hi);
    }

private:
    static bool inStorage(int k) { return k >= 0 && k < 8 * kBytes; }
    static void checkBounds() {
        if (lo < 0 || hi >= 8 * kBytes || lo > hi)
            showSuperSetBoundsMessage(typeName());
    }

    std::array<quint8, kBytes> bits_{};
};

} // namespace orv
