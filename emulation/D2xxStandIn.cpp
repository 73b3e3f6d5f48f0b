// A stand-in for the bridge's D2XX library (ftd2xx.dll), for tests and the
// demo on Windows (and under Wine): the same tracker firmware as the Linux
// emulation answers behind it. Never part of what a user installs.
//
// The attached devices are the files NAME.dev in the folder that the
// environment variable VAD_STANDIN_DIR names: a test plugs a device by
// making its file and unplugs it by removing it. Each file holds the
// device's state as lines "key=value" (bytes below 0x20, above 0x7E and "%"
// written %XX), read when the device is opened and written back after each
// command, so that a test reads what a write left on the tracker:
//   description, usbSerial     the USB strings (a description no tracker
//                              has makes a device that never answers)
//   version, address, port, apn, user, apnPassword, rate, periodSend, pin,
//   password, telNum, byTime, serNum, smsFlags1, smsFlags2, smsPhone1,
//   smsPhone2, maxPacket, apnShortReply     the tracker's memory
//   fault.COMMAND=KIND[:TIMES]  NoReply, ShortReply, Refuse, Empty, Unplug, Forget
//   pauseAt=COMMAND            when the command arrives, the file NAME.paused
//                              is made, and it is answered once a test removes it
//   received                   every byte the host sent, appended

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulation/TrackerFirmware.h"

namespace {

using FT_STATUS = DWORD;
constexpr FT_STATUS kOk = 0, kInvalidHandle = 1, kNotFound = 2, kIoError = 4, kInvalidArgs = 6;
constexpr DWORD kListNumberOnly = 0x80000000, kListByIndex = 0x40000000;
constexpr DWORD kBySerialNumber = 1, kByDescription = 2;

std::string Escaped(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || byte == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

std::string Unescaped(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::string Folder() {
  wchar_t folder[MAX_PATH] = L"";
  const DWORD length = GetEnvironmentVariableW(L"VAD_STANDIN_DIR", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::string narrow(static_cast<std::size_t>(length) * 3, '\0');
  narrow.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length), narrow.data(),
                          static_cast<int>(narrow.size()), nullptr, nullptr)));
  return narrow + "\\";
}

std::wstring WideOf(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

// The device files, by name.
std::vector<std::string> Devices() {
  std::vector<std::string> names;
  const std::string folder = Folder();
  if (folder.empty()) return names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(WideOf(folder + "*.dev").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring wide = found.cFileName;
    names.push_back(folder + std::string(wide.begin(), wide.end()));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> ReadState(const std::string& path) {
  std::map<std::string, std::string> state;
  std::ifstream in(WideOf(path).c_str(), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    state[line.substr(0, equals)] += Unescaped(line.substr(equals + 1));
  }
  return state;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(WideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

emulation::FaultKind KindOf(const std::string& name) {
  using emulation::FaultKind;
  static const std::map<std::string, FaultKind> kinds = {
      {"NoReply", FaultKind::NoReply}, {"ShortReply", FaultKind::ShortReply},
      {"Refuse", FaultKind::Refuse},   {"Empty", FaultKind::Empty},
      {"Unplug", FaultKind::Unplug},   {"Forget", FaultKind::Forget}};
  const auto found = kinds.find(name);
  return found == kinds.end() ? FaultKind::NoReply : found->second;
}

std::string KindName(emulation::FaultKind kind) {
  using emulation::FaultKind;
  switch (kind) {
    case FaultKind::ShortReply:
      return "ShortReply";
    case FaultKind::Refuse:
      return "Refuse";
    case FaultKind::Empty:
      return "Empty";
    case FaultKind::Unplug:
      return "Unplug";
    case FaultKind::Forget:
      return "Forget";
    default:
      return "NoReply";
  }
}

// One opened device: the firmware with the file's memory, and the bytes
// on their way in each direction.
struct Device {
  std::string path, description, usbSerial;
  bool tracker = false;
  emulation::TrackerFirmware firmware;
  std::string pending;  // a command not yet complete
  std::string pauseAt;
  std::string received;
  std::deque<std::pair<std::chrono::steady_clock::time_point, char>> toHost;
  DWORD readTimeoutMs = 300;
  bool unplugged = false;

  explicit Device(const std::string& file) : path(file) {
    std::map<std::string, std::string> state = ReadState(file);
    description = state["description"];
    usbSerial = state["usbSerial"];
    tracker = description == "RUDED OVU" || description == "Vektralis";
    received = state["received"];
    pauseAt = state["pauseAt"];
    emulation::TrackerMemory& m = firmware.memory;
    const auto text = [&state](const char* key, std::string& value) {
      if (state.count(key)) value = state[key];
    };
    const auto number = [&state](const char* key, auto& value) {
      if (state.count(key))
        value = static_cast<std::remove_reference_t<decltype(value)>>(std::stol(state[key]));
    };
    text("version", m.version);
    text("address", m.address);
    text("port", m.port);
    text("apn", m.apn);
    text("user", m.user);
    text("apnPassword", m.apnPassword);
    number("rate", m.rate);
    number("periodSend", m.periodSend);
    text("pin", m.pin);
    text("password", m.password);
    text("telNum", m.telNum);
    number("byTime", m.byTime);
    text("serNum", m.serNum);
    number("smsFlags1", m.smsFlags[0]);
    number("smsFlags2", m.smsFlags[1]);
    text("smsPhone1", m.smsPhone[0]);
    text("smsPhone2", m.smsPhone[1]);
    number("maxPacket", m.maxPacket);
    number("apnShortReply", m.apnShortReply);
    for (const auto& [key, value] : state) {
      if (key.rfind("fault.", 0) != 0) continue;
      const std::size_t colon = value.find(':');
      emulation::Fault fault{KindOf(value.substr(0, colon))};
      if (colon != std::string::npos) fault.times = std::stoi(value.substr(colon + 1));
      firmware.faults[key.substr(6)] = fault;
    }
  }

  // The state back in the file, unless the device was unplugged meanwhile.
  void Save() const {
    if (!Exists(path)) return;
    const emulation::TrackerMemory& m = firmware.memory;
    std::ostringstream out;
    const auto line = [&out](const char* key, const std::string& value) {
      out << key << '=' << Escaped(value) << '\n';
    };
    line("description", description);
    line("usbSerial", usbSerial);
    line("version", m.version);
    line("address", m.address);
    line("port", m.port);
    line("apn", m.apn);
    line("user", m.user);
    line("apnPassword", m.apnPassword);
    line("rate", std::to_string(m.rate));
    line("periodSend", std::to_string(m.periodSend));
    line("pin", m.pin);
    line("password", m.password);
    line("telNum", m.telNum);
    line("byTime", std::to_string(m.byTime));
    line("serNum", m.serNum);
    line("smsFlags1", std::to_string(m.smsFlags[0]));
    line("smsFlags2", std::to_string(m.smsFlags[1]));
    line("smsPhone1", m.smsPhone[0]);
    line("smsPhone2", m.smsPhone[1]);
    line("maxPacket", std::to_string(m.maxPacket));
    line("apnShortReply", std::to_string(m.apnShortReply));
    for (const auto& [command, fault] : firmware.faults) {
      line(("fault." + command).c_str(), KindName(fault.kind) + ":" + std::to_string(fault.times));
    }
    if (!pauseAt.empty()) line("pauseAt", pauseAt);
    line("received", received);
    std::ofstream(WideOf(path).c_str(), std::ios::binary | std::ios::trunc) << out.str();
  }

  bool Gone() { return unplugged || !Exists(path); }

  void Pause() {
    Save();
    const std::wstring paused = WideOf(path.substr(0, path.size() - 4) + ".paused");
    CloseHandle(CreateFileW(paused.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    while (GetFileAttributesW(paused.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(5);
  }

  void Take(const char* data, DWORD size) {
    received.append(data, size);
    for (DWORD i = 0; i < size; ++i) {
      pending += data[i];
      if (data[i] != '$' || !tracker) continue;
      if (!pauseAt.empty() && pending.rfind(pauseAt, 0) == 0) Pause();
      const emulation::Reply reply = firmware.Answer(pending);
      pending.clear();
      if (reply.unplug) {
        unplugged = true;
        DeleteFileW(WideOf(path).c_str());
        return;
      }
      const auto at = std::chrono::steady_clock::now() + reply.delay;
      for (const char c : reply.bytes) toHost.emplace_back(at, c);
    }
    Save();
  }

  DWORD Give(char* data, DWORD size) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs);
    DWORD given = 0;
    while (given < size) {
      const auto now = std::chrono::steady_clock::now();
      while (given < size && !toHost.empty() && toHost.front().first <= now) {
        data[given++] = toHost.front().second;
        toHost.pop_front();
      }
      if (given == size || now >= deadline || Gone()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return given;
  }
};

Device* Opened(void* handle) {
  return static_cast<Device*>(handle);
}

}  // namespace

#define EXPORT extern "C" __declspec(dllexport) FT_STATUS WINAPI

EXPORT FT_ListDevices(void* arg1, void* arg2, DWORD flags) {
  const std::vector<std::string> devices = Devices();
  if (flags & kListNumberOnly) {
    *static_cast<DWORD*>(arg1) = static_cast<DWORD>(devices.size());
    return kOk;
  }
  if (!(flags & kListByIndex)) return kInvalidArgs;
  const auto index = reinterpret_cast<std::uintptr_t>(arg1);
  if (index >= devices.size()) return kNotFound;
  const std::map<std::string, std::string> state = ReadState(devices[index]);
  const std::string value = state.count((flags & kByDescription) ? "description" : "usbSerial")
                                ? state.at((flags & kByDescription) ? "description" : "usbSerial")
                                : std::string();
  if (!(flags & (kByDescription | kBySerialNumber))) return kInvalidArgs;
  std::strncpy(static_cast<char*>(arg2), value.c_str(), 63);
  static_cast<char*>(arg2)[63] = '\0';
  return kOk;
}

EXPORT FT_Open(int index, void** handle) {
  const std::vector<std::string> devices = Devices();
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return kNotFound;
  *handle = new Device(devices[static_cast<std::size_t>(index)]);
  return kOk;
}

EXPORT FT_GetDeviceInfo(void* handle, DWORD* type, DWORD* id, char* serial, char* description,
                        void*) {
  Device* device = Opened(handle);
  if (device == nullptr) return kInvalidHandle;
  if (device->Gone()) return kIoError;
  if (type) *type = 5;  // an FT232R
  if (id) *id = 0x04036001;
  if (serial) std::strncpy(serial, device->usbSerial.substr(0, 15).c_str(), 16);
  if (description) std::strncpy(description, device->description.substr(0, 63).c_str(), 64);
  return kOk;
}

EXPORT FT_SetTimeouts(void* handle, DWORD readMs, DWORD) {
  if (Opened(handle) == nullptr) return kInvalidHandle;
  Opened(handle)->readTimeoutMs = readMs;
  return Opened(handle)->Gone() ? kIoError : kOk;
}

// The line's settings change nothing behind the stand-in; a pulled cable
// fails them as it fails every call.
#define SETTING(NAME, ...)                                \
  EXPORT NAME(void* handle, __VA_ARGS__) {                \
    if (Opened(handle) == nullptr) return kInvalidHandle; \
    return Opened(handle)->Gone() ? kIoError : kOk;       \
  }
SETTING(FT_SetDivisor, USHORT)
SETTING(FT_SetDataCharacteristics, UCHAR, UCHAR, UCHAR)
SETTING(FT_SetFlowControl, USHORT, UCHAR, UCHAR)
SETTING(FT_SetLatencyTimer, UCHAR)

EXPORT FT_Purge(void* handle, DWORD mask) {
  Device* device = Opened(handle);
  if (device == nullptr) return kInvalidHandle;
  if (device->Gone()) return kIoError;
  if (mask & 1) device->toHost.clear();
  if (mask & 2) device->pending.clear();
  return kOk;
}

EXPORT FT_ResetDevice(void* handle) {
  if (Opened(handle) == nullptr) return kInvalidHandle;
  return Opened(handle)->Gone() ? kIoError : kOk;
}

EXPORT FT_Write(void* handle, const void* data, DWORD size, DWORD* written) {
  Device* device = Opened(handle);
  if (device == nullptr) return kInvalidHandle;
  if (device->Gone()) return kIoError;
  device->Take(static_cast<const char*>(data), size);
  *written = size;
  return kOk;
}

EXPORT FT_Read(void* handle, void* data, DWORD size, DWORD* received) {
  Device* device = Opened(handle);
  if (device == nullptr) return kInvalidHandle;
  *received = device->Give(static_cast<char*>(data), size);
  return *received == 0 && device->Gone() ? kIoError : kOk;
}

EXPORT FT_Close(void* handle) {
  delete Opened(handle);
  return kOk;
}
