// tests/support/ScopedEnvironment.h
// Sets an environment variable (null unsets it) for one scope and puts the old value back; the time zone is
// read again both times, for tests that change TZ.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>

class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : mName(name)
    {
        const char* old = std::getenv(name);
        mHadValue = old != nullptr;
        if (old)
            mOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        tzset();
    }
    ~ScopedEnvironment()
    {
        if (mHadValue)
            setenv(mName, mOld.c_str(), 1);
        else
            unsetenv(mName);
        tzset();
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* mName;
    std::string mOld;
    bool mHadValue = false;
};
