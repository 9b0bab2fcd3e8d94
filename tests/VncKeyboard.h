#pragma once
// Keys typed into a real program shown on Qt's VNC platform
// (QT_QPA_PLATFORM=vnc:size=WxH:port=N): the one way a test can answer a
// message box of another process. Speaks the RFB 3.3 handshake Qt's server
// offers, without authentication, and sends key events only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace orv::test {

class VncKeyboard {
public:
    VncKeyboard() = default;
    ~VncKeyboard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    VncKeyboard(const VncKeyboard&) = delete;
    VncKeyboard& operator=(const VncKeyboard&) = delete;

    // A port no one listens on now, for the program to serve on.
    static int FreePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = -1;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        if (fd >= 0)
            ::close(fd);
        return port;
    }

    // Connects once the program serves, within about `ms`.
    bool Connect(int port, int ms)
    {
        for (int waited = 0; waited < ms; waited += 50) {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return Handshake();
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Presses and releases the key (an X keysym, e.g. 0xFF0D for Return).
    bool Press(uint32_t keysym)
    {
        for (const uint8_t down : {1, 0}) {
            const uint8_t event[8] = {4,
                                      down,
                                      0,
                                      0,
                                      static_cast<uint8_t>(keysym >> 24),
                                      static_cast<uint8_t>(keysym >> 16),
                                      static_cast<uint8_t>(keysym >> 8),
                                      static_cast<uint8_t>(keysym)};
            if (!Send(event, sizeof event))
                return false;
        }
        return true;
    }

private:
    bool Send(const void* bytes, size_t size)
    {
        return ::send(fd_, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }

    bool Receive(uint8_t* bytes, size_t size)
    {
        for (size_t got = 0; got < size;) {
            const ssize_t n = ::recv(fd_, bytes + got, size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    // Version, the server's choice of no authentication, a shared session,
    // and the server's description of its screen, which is not needed.
    bool Handshake()
    {
        uint8_t version[12];
        uint8_t security[4];
        uint8_t init[24];
        if (!Receive(version, sizeof version) || !Send("RFB 003.003\n", 12) ||
            !Receive(security, sizeof security) || security[3] != 1)
            return false;
        const uint8_t shared = 1;
        if (!Send(&shared, 1) || !Receive(init, sizeof init))
            return false;
        const uint32_t nameLength =
            uint32_t{init[20]} << 24 | uint32_t{init[21]} << 16 | uint32_t{init[22]} << 8 | init[23];
        uint8_t name[256];
        return nameLength <= sizeof name && Receive(name, nameLength);
    }

    int fd_ = -1;
};

}  // namespace orv::test
