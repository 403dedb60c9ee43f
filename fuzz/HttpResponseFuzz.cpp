// Feeds random bytes to the HTTP response parser as a server's reply, with a small body limit, and the
// same bytes to the URL splitter. Whatever comes, the body stays within the limit, success means status
// 200, and a URL that is accepted carries no blank or control character into a request.
#include "core/net/HttpClient.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr uint64_t bodyLimit = 4096;
    TMemoryStream input;
    input.writeData(data, size);
    TMemoryStream body;
    THttpResponse response;
    const bool ok = httpReadResponse(response, input, body, bodyLimit);
    if (body.size() > bodyLimit || (ok && response.status != 200) || response.status < 0 || response.status > 999)
        std::abort();

    const TString url(reinterpret_cast<const char*>(data), int(std::min<size_t>(size, 4096)));
    TString host, path;
    int port = 0;
    if (httpParseUrl(url, host, path, port)) {
        const TString request = host + path;
        for (const char* c = request.c_str(); *c; c++) {
            if (uint8_t(*c) <= ' ' || *c == 0x7F)
                std::abort();
        }
        if (port < 1 || port > 65535 || host.length() == 0 || !path.startsWith("/", true))
            std::abort();
    }
    return 0;
}
