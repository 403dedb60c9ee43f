#include "core/net/HttpClient.h"
#include "core/streams/TMemoryStream.h"
#include "core/net/TSocketAddress.h"
#include "core/net/TTcpListener.h"
#include "core/net/TTcpSocket.h"
#include "core/system/TTimer.h"

#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the length from the stream and not from a terminator, so a body with zero bytes compares
// in full and an empty stream gives an empty string.
std::string text(const TMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
}

// One URL and what parsing it must give. The defaults let a row for a refused URL stop after the
// flag, as its expected host, port and path are not looked at.
struct UrlCase
{
    const char* url;
    bool valid;
    const char* host = "";
    int port = 0;
    const char* path = "";
};

const UrlCase urlCases[] = {
    {"http://H:8080/a/b", true, "H", 8080, "/a/b"},
    {"HTTP://H:8080/a/b", true, "H", 8080, "/a/b"},
    {"H/", true, "H", 80, "/"},
    {"127.0.0.1:65535/x?q=1", true, "127.0.0.1", 65535, "/x?q=1"},
    // A colon after the first slash belongs to the path.
    {"H/a:b", true, "H", 80, "/a:b"},
    // Only a leading scheme is removed: the path keeps its "http://".
    {"http://H/go?to=http://elsewhere/", true, "H", 80, "/go?to=http://elsewhere/"},
    {"http://H", false},
    {"http://", false},
    {"http:///path", false},
    {"http://:80/", false},
    {"https://H/", false},
    {"ftp://H/", false},
    {"http://http://H/", false},
    {"H:/", false},
    {"H:0/", false},
    {"H:65536/", false},
    {"H:+80/", false},
    {"H:8o/", false},
    {"H/a b", false},
    {"H/\r\nX-Injected: 1", false},
    {"H\r\nX: 1/", false},
    {"H/\tx", false},
};

} // namespace

// Port rows sit on both sides of the range: 65535 is accepted, 0 and 65536 are refused, and a URL
// without a port gets 80. A colon with no digits after it is refused and does not fall back to 80.
TEST(HttpClient, parseUrl)
{
    for (const UrlCase& c : urlCases) {
        SCOPED_TRACE(c.url);
        // These starting values can't come from any row, so a failed parse that wrote to the host
        // or port would show.
        TString host = "unchanged", path = "unchanged";
        int port = -1;
        // A wrong verdict ends the whole test here, since comparing the outputs would mean nothing
        // after it.
        ASSERT_EQ(httpParseUrl(c.url, host, path, port), c.valid);
        if (c.valid) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(path, c.path);
        } else {
            // After a refusal only the host and port are required to be untouched. The path is not
            // checked, so callers can't rely on its value then.
            EXPECT_EQ(host, "unchanged");
            EXPECT_EQ(port, -1);
        }
    }
}

namespace {

// One raw response and the full result of reading it. A failed read may still leave a status and
// part of a body, so rows for failures state those too.
struct ResponseCase
{
    const char* name;
    // A std::string carries its own length, which lets a row hold a zero byte or a line built up
    // to 9000 characters.
    std::string bytes;
    bool ok;
    int status;
    // What the output must hold afterwards, even on failure. Chunks are passed on as they arrive:
    // with a limit of 4, the first chunk of 3 bytes is delivered, the next 2 would make 5, so the
    // read fails with "abc" already written. A sized body of 5 under the same limit fails before
    // any byte is written.
    const char* body;
    uint64_t limit = httpDefaultBodyLimit;
};

const ResponseCase responseCases[] = {
    {"sized, with more after", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", true, 200, "hello"},
    {"empty sized", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 200, ""},
    {"line feeds only, names in any case", "HTTP/1.0 200 OK\ncontent-LENGTH:2\n\nhi", true, 200, "hi"},
    {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", true, 200, "Wiki"},
    {"chunks with extensions and upper-case hex",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4;a=b\r\nWiki\r\nA \r\npedia-0123\r\n0\r\n\r\n", true, 200,
     "Wikipedia-0123"},
    {"chunked wins over a length",
     "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", true, 200, "ab"},
    {"no length runs to the end", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nall of it", true, 200, "all of it"},
    {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", true, 200, "ab"},
    {"at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", true, 200, "abcd", 4},

    {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc", false, 404, ""},
    {"a redirect is not followed", "HTTP/1.1 301 Moved Permanently\r\nLocation: http://x/\r\n\r\n", false, 301, ""},
    {"sized, cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", false, 200, ""},
    {"sized over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "", 4},
    {"length beyond 63 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, 200, ""},
    {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, 200, ""},
    {"length with junk", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", false, 200, ""},
    {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false, 200, ""},
    {"chunked over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
     false, 200, "abc", 4},
    {"chunk size overflows", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1FFFFFFFFFFFFFFFF\r\nx", false, 200, ""},
    {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, 200, ""},
    {"chunk size with junk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4x\r\nWiki\r\n0\r\n\r\n", false, 200, ""},
    {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWikiXX0\r\n\r\n", false, 200,
     "Wiki"},
    {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n", false, 200, "Wiki"},
    {"other transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", false, 200, ""},

    {"empty", "", false, 0, ""},
    {"status code of four digits", "HTTP/1.1 2000 OK\r\n\r\n", false, 0, ""},
    {"status code missing", "HTTP/1.1 OK\r\n\r\n", false, 0, ""},
    {"not HTTP", "ICY 200 OK\r\n\r\n", false, 0, ""},
    {"no version", "HTTP/ 200 OK\r\n\r\n", false, 0, ""},
    {"headers first", "Content-Length: 0\r\nHTTP/1.1 200 OK\r\n\r\n", false, 0, ""},
    {"header without colon", "HTTP/1.1 200 OK\r\nNoColonHere\r\n\r\n", false, 200, ""},
    {"header folded onto the next line", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  more\r\n\r\n", false, 200, ""},
    {"blank in a header name", "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nab", false, 200, ""},
    {"control character in a header", "HTTP/1.1 200 OK\r\nX-A: a\x01b\r\n\r\n", false, 200, ""},
    {"zero byte in a header", std::string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\n\r\n", 27), false, 200, ""},
    {"header cut short", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", false, 200, ""},
    {"header line too long", "HTTP/1.1 200 OK\r\nX-A: " + std::string(9000, 'a') + "\r\n\r\n", false, 200, ""},
};

} // namespace

TEST(HttpClient, readResponseFromMemory)
{
    for (const ResponseCase& c : responseCases) {
        SCOPED_TRACE(c.name);
        TMemoryStream input;
        input.writeData(c.bytes.data(), c.bytes.size());
        TMemoryStream body;
        THttpResponse response;
        // A value no row expects, so a reader that left the old status in place would be caught,
        // above all in the rows that expect 0 because no valid status line came.
        response.status = 555;
        EXPECT_EQ(httpReadResponse(response, input, body, c.limit), c.ok);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(text(body), c.body);
    }
}

// A 404 makes the read fail, yet the caller can still look at the status, its text and the header
// values. The input ends after the headers although 12 bytes are announced, so the length must
// come from the header and not from a body.
TEST(HttpClient, responseFieldsAreKept)
{
    const std::string bytes = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
                              "Content-Length: 12\r\n\r\n";
    TMemoryStream input;
    input.writeData(bytes.data(), bytes.size());
    TMemoryStream body;
    THttpResponse response;
    EXPECT_FALSE(httpReadResponse(response, input, body));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.statusText, "Not Found");
    EXPECT_EQ(response.contentLength, 12);
    // The stored type ends at the first blank, so the semicolon stays and the charset is dropped.
    EXPECT_EQ(response.contentType, "text/html;");
}

TEST(HttpClient, headerLinesAreLimitedInLengthAndNumber)
{
    // The prefix "X-A: " takes 5 characters, so the line is exactly httpMaxLineLength long without
    // its line end. Putting one "X" in front makes it one too long.
    const std::string longest = "X-A: " + std::string(httpMaxLineLength - 5, 'a') + "\r\n";
    // With the length line below, exactly the most header lines allowed.
    std::string many;
    for (int i = 0; i < httpMaxHeaderLines - 1; i++)
        many += "X-A: a\r\n";
    // Each limit is tried at its last allowed value and one step past it, which pins down an
    // off-by-one in either direction.
    const struct
    {
        std::string headers;
        bool ok;
    } cases[] = {{longest, true}, {"X" + longest, false}, {many, true}, {many + "X-B: b\r\n", false}};
    for (const auto& c : cases) {
        const std::string bytes = "HTTP/1.1 200 OK\r\n" + c.headers + "Content-Length: 0\r\n\r\n";
        TMemoryStream input;
        input.writeData(bytes.data(), bytes.size());
        TMemoryStream body;
        THttpResponse response;
        EXPECT_EQ(httpReadResponse(response, input, body), c.ok) << c.headers.size();
    }
}

TEST(TSocketAddress, holdsAnIpv4AddressAndPort)
{
    const TSocketAddress loopback("127.0.0.1", 8080);
    EXPECT_TRUE(loopback.isValid());
    EXPECT_EQ(loopback.getPort(), 8080);
    // The first two bytes of an IPv4 socket address record are taken up before the port, which is
    // why it starts at index 2. Port 8080 is 0x1F90, giving 0x1F and then 0x90; the four address
    // bytes follow at 4 to 7.
    const uint8_t* record = static_cast<const uint8_t*>(loopback.data());
    // Port and address in network byte order.
    EXPECT_EQ(record[2], 0x1F);
    EXPECT_EQ(record[3], 0x90);
    EXPECT_EQ(record[4], 127);
    EXPECT_EQ(record[7], 1);
    TString name;
    loopback.toString(name, false);
    EXPECT_TRUE(name == "localhost" || name == "127.0.0.1") << name.c_str();

    EXPECT_FALSE(TSocketAddress().isValid());
    EXPECT_FALSE(TSocketAddress("", 80).isValid());
    EXPECT_FALSE(TSocketAddress("127.0.0.1", 0).isValid());
    // One more than 16 bits can hold; cut down to 16 bits it would turn into port 0.
    EXPECT_FALSE(TSocketAddress("127.0.0.1", 65536).isValid());

    // A port alone gives a broadcast address. Its first byte is checked after setPort, so changing
    // the port must leave the address part alone.
    TSocketAddress broadcast(99);
    EXPECT_EQ(broadcast.getPort(), 99);
    broadcast.setPort(100);
    EXPECT_EQ(broadcast.getPort(), 100);
    EXPECT_EQ(static_cast<const uint8_t*>(broadcast.data())[4], 255);
}

TEST(TTcpSocket, typedValuesTravelBigEndianBothWays)
{
    TTcpListener listener;
    // Port 0 lets the system choose a free port, so test runs don't collide. The real number is
    // read back through port().
    ASSERT_TRUE(listener.listen(0, 4));
    ASSERT_GT(listener.port(), 0);
    TTcpSocket client, server;
    // The connection waits in the backlog, so connecting first and accepting after works on one thread.
    ASSERT_TRUE(client.connect(TSocketAddress("127.0.0.1", listener.port()), 2.0f));
    ASSERT_TRUE(listener.accept(server));
    EXPECT_EQ(client.address().getPort(), listener.port());
    TString peer;
    server.address().toString(peer, true);
    EXPECT_FALSE(peer == "");

    client.writeUint32(0x01020304);
    client.writeInt16(-2);
    client.writeString("text");
    // Written values wait in the socket's buffer. Both ends run on this thread, so without the
    // flush the read below would wait for bytes that were not yet sent.
    ASSERT_TRUE(client.flush());
    uint8_t raw[4] = {};
    ASSERT_TRUE(server.read(raw, 4));
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[3], 4);
    EXPECT_EQ(server.readInt16(), -2);
    EXPECT_EQ(server.readString(), "text");

    // More than the write buffer holds, the other way, read in one piece.
    std::string big(10000, 'x');
    // A different last byte makes a lost or shifted tail visible, which a run of equal bytes would
    // hide.
    big[9999] = 'y';
    server.writeUint64(0x1122334455667788ULL);
    server.writeData(big.data(), big.size());
    // Closing has to send what is still buffered, since nothing here flushes the server side; the
    // client then reads all 10008 bytes from a connection whose peer is already gone.
    server.close();
    EXPECT_EQ(client.readUint64(), 0x1122334455667788ULL);
    std::string got(big.size(), 0);
    ASSERT_TRUE(client.read(got.data(), got.size()));
    EXPECT_EQ(got, big);
    // Only the 8 bytes of the typed read are counted; the 10000 fetched with read() are not.
    EXPECT_EQ(client.bytesRead(), 8u);
    EXPECT_FALSE(client.TInputStream::error());
    // Having taken the last byte is not yet the end: the socket learns of it only when a further
    // read finds nothing.
    EXPECT_FALSE(client.eof());
    // The peer has closed: the next read fails and the end is seen.
    uint8_t byte;
    EXPECT_FALSE(client.read(&byte, 1));
    EXPECT_TRUE(client.eof());
}

TEST(TTcpSocket, writingToAPeerThatHasGoneFailsWithoutASignal)
{
    TTcpListener listener;
    ASSERT_TRUE(listener.listen(0, 4));
    TTcpSocket client, server;
    ASSERT_TRUE(client.connect(TSocketAddress("127.0.0.1", listener.port()), 2.0f));
    ASSERT_TRUE(listener.accept(server));
    server.close();
    // The first sends may still be taken; the peer's reset makes a later one fail. Without MSG_NOSIGNAL
    // the process would die of SIGPIPE here.
    const std::string piece(65536, 'x');
    bool failed = false;
    // The bound of 1000 pieces, about 65 MB, ends the loop even if no write ever fails, so the
    // test reports a failure and does not hang.
    for (int i = 0; i < 1000 && !failed; i++)
        failed = !client.write(piece.data(), piece.size());
    EXPECT_TRUE(failed);
    client.close();
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.write("x", 1));
    EXPECT_FALSE(client.read(&failed, 1));
}

TEST(TTcpSocket, connectFailsOnAClosedPortAndOnNonsense)
{
    TTcpListener listener;
    ASSERT_TRUE(listener.listen(0, 4));
    // The port must be read before the listener closes. It gives a number that was free a moment
    // ago and now has nobody listening, so the connect is refused.
    const int port = listener.port();
    listener.close();
    EXPECT_FALSE(listener.isListening());

    TTcpSocket socket;
    EXPECT_FALSE(socket.connect(TSocketAddress("127.0.0.1", port), 2.0f));
    EXPECT_FALSE(socket.isConnected());
    EXPECT_FALSE(socket.connect(TSocketAddress(), 2.0f));
    EXPECT_FALSE(socket.connect(TSocketAddress("127.0.0.1", port), 0.0f));
    EXPECT_FALSE(socket.connect(TSocketAddress("127.0.0.1", port), -1.0f));
    TTcpSocket accepted;
    EXPECT_FALSE(listener.accept(accepted));
}

TEST(TTcpSocket, theTimeoutBoundsTheConnectItself)
{
    // With a backlog of 0 the one waiting connection fills the queue, and the system drops the next
    // attempt's handshake without an answer, as an unreachable host would.
    TTcpListener listener;
    ASSERT_TRUE(listener.listen(0, 0));
    const TSocketAddress address("127.0.0.1", listener.port());
    TTcpSocket first, second;
    ASSERT_TRUE(first.connect(address, 1.0f));
    // Started after the first connect, so only the attempt that has to time out is measured.
    const TTimer timer;
    EXPECT_FALSE(second.connect(address, 0.25f));
    // A blocking connect would wait for the system's handshake retries, a minute or more.
    EXPECT_LT(timer.getSeconds(), 2.0f);
    EXPECT_FALSE(second.isConnected());
}

TEST(HttpClient, getSizedAndChunkedBodies)
{
    const struct
    {
        const char* name;
        const char* reply;
        const char* body;
    } cases[] = {
        {"sized", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", "hello"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n",
         "Wikipedia"},
        {"to the end", "HTTP/1.0 200 OK\r\n\r\nuntil the connection closes", "until the connection closes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps its list of requests to the one sent here.
        LoopbackServer server(c.reply);
        ASSERT_GT(server.port(), 0);
        THttpResponse response;
        TMemoryStream body;
        EXPECT_TRUE(httpGet(response, server.url("/a/b?c=d").c_str(), body));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.statusText, "OK");
        EXPECT_EQ(text(body), c.body);
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The whole request is compared, so an added or reordered header fails. Path and query go
        // out unchanged, and the Host line leaves out the port. "Connection: close" matters for
        // the reply without a length, whose body ends only when the server closes.
        EXPECT_EQ(requests[0], "GET /a/b?c=d HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
}

TEST(HttpClient, postSendsTheBytesExactly)
{
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    // Bytes of every value, more than the write buffer holds.
    std::string data(10000, 0);
    // 7 shares no factor with 256, so every 256 bytes in a row contain each value once. The cast
    // keeps the low byte: i = 37 gives 259, stored as 3. Zero bytes occur too, so a client that
    // treated the data as a C string would stop at the first one.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char(i * 7);
    THttpResponse response;
    TMemoryStream body;
    EXPECT_TRUE(httpPost(response, server.url("/upload").c_str(), data.data(), int(data.size()), body));
    EXPECT_EQ(text(body), "ok");
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Length: 10000\r\nConnection: close\r\n\r\n" +
                               data);

    LoopbackServer second("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(httpPostString(response, second.url("/s").c_str(), "a=1&b=2", body));
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_TRUE(second.requests()[0].ends_with("Content-Length: 7\r\nConnection: close\r\n\r\na=1&b=2"));
}

// The status tells how far the exchange got: 0 when no valid status line arrived, otherwise the
// server's code, even if the headers or body broke off later. In the chunk case the size "10" is
// hexadecimal, so 16 bytes are due and only 5 come.
TEST(HttpClient, failuresOverTheWire)
{
    const struct
    {
        const char* name;
        const char* reply;
        int status;
    } cases[] = {
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/elsewhere\r\nContent-Length: 0\r\n\r\n", 302},
        {"closes in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", 200},
        {"closes in the chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort", 200},
        {"closes in the header", "HTTP/1.1 200 OK\r\nContent-", 200},
        {"closes without a word", "", 0},
        {"malformed status line", "HTTP/1.1 twohundred OK\r\n\r\n", 0},
        {"malformed header", "HTTP/1.1 200 OK\r\nthis is no header\r\n\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.reply);
        THttpResponse response;
        TMemoryStream body;
        EXPECT_FALSE(httpGet(response, server.url("/").c_str(), body));
        EXPECT_EQ(response.status, c.status);
    }
}

// Reads straight from a socket, without httpGet, so the 0.25 seconds given to connect are what
// limits the wait for the reply.
TEST(HttpClient, aServerThatNeverAnswersTimesOut)
{
    LoopbackServer server("", LoopbackServer::Behaviour::Silent);
    TTcpSocket socket;
    ASSERT_TRUE(socket.connect(TSocketAddress("127.0.0.1", server.port()), 0.25f));
    const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The array includes the closing zero, which is not part of the request.
    socket.writeData(request, sizeof request - 1);
    ASSERT_TRUE(socket.flush());
    THttpResponse response;
    TMemoryStream body;
    const TTimer timer;
    EXPECT_FALSE(httpReadResponse(response, socket, body));
    EXPECT_LT(timer.getSeconds(), 3.0f);
    // Running out of time must not look like the peer closing, so the end is not reported.
    EXPECT_FALSE(socket.eof());
}

TEST(HttpClient, aStalledServerTimesOutAtTheSingleWaitWithinTheDeadline)
{
    // The silent server holds each connection for 5 seconds; a client that waits for its whole 30-second
    // deadline fails only when the server lets go.
    const struct
    {
        const char* name;
        const char* reply;
        int status;
    } cases[] = {
        {"answers nothing", "", 0},
        {"stalls in the headers", "HTTP/1.1 200 OK\r\nContent-", 200},
        {"stalls in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.reply, LoopbackServer::Behaviour::Silent);
        THttpResponse response;
        TMemoryStream body;
        const TTimer timer;
        EXPECT_FALSE(httpGet(response, server.url("/").c_str(), body));
        // The lower bound shows that the client really waited and did not fail for another reason;
        // the upper bound stays under the 5 seconds after which the server would end the wait
        // itself.
        EXPECT_GE(timer.getSeconds(), httpTimeoutSeconds * 0.9f);
        EXPECT_LT(timer.getSeconds(), 4.0f);
        EXPECT_EQ(response.status, c.status);
    }
}

TEST(HttpClient, aTricklingServerIsCutOffAtTheDeadline)
{
    // One byte every 50 ms: every single wait is short, the whole reply would take some 12 seconds.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + std::string(200, 'x');
    struct Case { const char* name; bool post; };
    for (const Case c : {Case{"GET", false}, Case{"POST", true}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(reply, LoopbackServer::Behaviour::Trickle);
        THttpResponse response;
        TMemoryStream body;
        const TTimer timer;
        const TString url = server.url("/slow").c_str();
        // The body limit is spelled out only because the deadline comes after it in the parameter
        // list.
        const bool done = c.post ? httpPostString(response, url, "data", body, httpDefaultBodyLimit, 0.5f)
                                 : httpGet(response, url, body, httpDefaultBodyLimit, 0.5f);
        EXPECT_FALSE(done);
        // With a deadline of 0.5 seconds, an end before 0.4 would mean another failure, and one
        // after 1.5 that the deadline was not applied to the reading.
        EXPECT_GT(timer.getSeconds(), 0.4f);
        EXPECT_LT(timer.getSeconds(), 1.5f);
    }
    // A prompt server is well within the same deadline.
    LoopbackServer prompt("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    THttpResponse response;
    TMemoryStream body;
    EXPECT_TRUE(httpGet(response, prompt.url("/").c_str(), body, httpDefaultBodyLimit, 0.5f));
}

TEST(HttpClient, noConnectionMeansNoResponse)
{
    TTcpListener listener;
    ASSERT_TRUE(listener.listen(0, 1));
    // The URL is built while the listener is open, as its port is needed; closing it afterwards
    // leaves an address that refuses connections.
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
    listener.close();
    THttpResponse response;
    response.status = 7;
    TMemoryStream body;
    EXPECT_FALSE(httpGet(response, url.c_str(), body));
    EXPECT_EQ(response.status, 7);
    EXPECT_FALSE(httpPost(response, url.c_str(), "x", 1, body));
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(httpGet(response, "https://127.0.0.1/", body));
    // With no server reply to quote, the status text carries the client's own reason. An https URL
    // counts as malformed because the parser accepts no scheme but http.
    EXPECT_EQ(response.statusText, "Malformed URL");
    EXPECT_EQ(body.size(), 0u);
}
