// IPkgHexStrings and BasePkgHexStrings: numeric header values as hexadecimal text and back.
#pragma once

#include "PkgMutex.h"

#include <pkglib/BaseAppContext.h>

#include <atomic>

namespace pkg {

// IPkgHexStrings turns bytes and integers into upper-case hexadecimal text (two digits per
// byte, high nibble first) and back. Integers are encoded in memory order, least significant
// byte first: the unsigned short 0x1234 gives "3412". The overloads follow the C++ types
// exactly; std::int64_t is `long` on some platforms, so cast 64-bit values to long long.
// Decoding accepts the digits 0-9 and A-F (a-f too); any other character in the part that is
// decoded throws PackageException with PkgErr_BadArgument.
template <class Ctx>
class IPkgHexStrings {
public:
    typedef typename Ctx::String String;

    // encodeHexString returns the 2 * n digits of the n bytes at data; n = 0 gives "".
    virtual String encodeHexString(const void* data, unsigned long n) = 0;
    // decodeHexString returns the number of whole bytes in text (an odd last digit is ignored).
    // With a buffer, it decodes the first min(size, that number) bytes into it and sets size to
    // the number decoded; with a null buffer nothing else happens.
    virtual unsigned long decodeHexString(const String& text, void* buffer,
                                          unsigned long& size) = 0;

    // iToHexString encodes the value's bytes in memory order (2, 4, 8 or 16 digits).
    virtual String iToHexString(char value) = 0;
    virtual String iToHexString(unsigned char value) = 0;
    virtual String iToHexString(short value) = 0;
    virtual String iToHexString(unsigned short value) = 0;
    virtual String iToHexString(int value) = 0;
    virtual String iToHexString(unsigned int value) = 0;
    virtual String iToHexString(long long value) = 0;
    virtual String iToHexString(unsigned long long value) = 0;

    // hexStringToI sets out to 0 and fills its bytes, least significant first, from the first
    // digit pairs of text (at most sizeof out); the inverse of iToHexString. "" gives 0.
    virtual void hexStringToI(const String& text, char& out) = 0;
    virtual void hexStringToI(const String& text, unsigned char& out) = 0;
    virtual void hexStringToI(const String& text, short& out) = 0;
    virtual void hexStringToI(const String& text, unsigned short& out) = 0;
    virtual void hexStringToI(const String& text, int& out) = 0;
    virtual void hexStringToI(const String& text, unsigned int& out) = 0;
    virtual void hexStringToI(const String& text, long long& out) = 0;
    virtual void hexStringToI(const String& text, unsigned long long& out) = 0;

    virtual ~IPkgHexStrings() {}
};

// BasePkgHexStrings is the process-wide implementation; it has no state.
template <class Ctx>
class BasePkgHexStrings : public IPkgHexStrings<Ctx> {
public:
    typedef typename Ctx::String String;

    // getInstance returns the one instance, creating it on first use under a lock.
    static BasePkgHexStrings* getInstance();

    String encodeHexString(const void* data, unsigned long n) override;
    unsigned long decodeHexString(const String& text, void* buffer, unsigned long& size) override;

    String iToHexString(char value) override { return encodeValue(value); }
    String iToHexString(unsigned char value) override { return encodeValue(value); }
    String iToHexString(short value) override { return encodeValue(value); }
    String iToHexString(unsigned short value) override { return encodeValue(value); }
    String iToHexString(int value) override { return encodeValue(value); }
    String iToHexString(unsigned int value) override { return encodeValue(value); }
    String iToHexString(long long value) override { return encodeValue(value); }
    String iToHexString(unsigned long long value) override { return encodeValue(value); }

    void hexStringToI(const String& text, char& out) override { decodeValue(text, out); }
    void hexStringToI(const String& text, unsigned char& out) override { decodeValue(text, out); }
    void hexStringToI(const String& text, short& out) override { decodeValue(text, out); }
    void hexStringToI(const String& text, unsigned short& out) override { decodeValue(text, out); }
    void hexStringToI(const String& text, int& out) override { decodeValue(text, out); }
    void hexStringToI(const String& text, unsigned int& out) override { decodeValue(text, out); }
    void hexStringToI(const String& text, long long& out) override { decodeValue(text, out); }
    void hexStringToI(const String& text, unsigned long long& out) override {
        decodeValue(text, out);
    }

    ~BasePkgHexStrings() override;

private:
    BasePkgHexStrings() = default;

    template <class T>
    String encodeValue(T value);
    template <class T>
    void decodeValue(const String& text, T& out);

    static std::atomic<BasePkgHexStrings*> fInstance;
    static PkgMutualExclusion fMutex;
};

} // namespace pkg
