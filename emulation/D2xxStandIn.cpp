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
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "Detection.h"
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

// The fault kinds a device file names.
constexpr std::pair<const char*, emulation::FaultKind> kFaultKinds[] = {
    {"NoReply", emulation::FaultKind::NoReply}, {"ShortReply", emulation::FaultKind::ShortReply},
    {"Refuse", emulation::FaultKind::Refuse},   {"Empty", emulation::FaultKind::Empty},
    {"Unplug", emulation::FaultKind::Unplug},   {"Forget", emulation::FaultKind::Forget}};

emulation::FaultKind KindOf(const std::string& name) {
  for (const auto& [named, kind] : kFaultKinds) {
    if (name == named) return kind;
  }
  return emulation::FaultKind::NoReply;
}

std::string KindName(emulation::FaultKind kind) {
  for (const auto& [name, named] : kFaultKinds) {
    if (kind == named) return name;
  }
  return "NoReply";
}

// A setting of the tracker's memory as the device file keeps it: its key,
// and its value read and written as text (numbers in decimal).
struct MemoryField {
  const char* key;
  std::function<std::string(emulation::TrackerMemory&)> get;
  std::function<void(emulation::TrackerMemory&, const std::string&)> set;
};

template <typename Access>
MemoryField Kept(const char* key, Access access) {
  using Value =
      std::remove_reference_t<decltype(access(std::declval<emulation::TrackerMemory&>()))>;
  if constexpr (std::is_same_v<Value, std::string>) {
    return {key, [access](emulation::TrackerMemory& m) { return access(m); },
            [access](emulation::TrackerMemory& m, const std::string& text) { access(m) = text; }};
  } else {
    return {key, [access](emulation::TrackerMemory& m) { return std::to_string(+access(m)); },
            [access](emulation::TrackerMemory& m, const std::string& text) {
              access(m) = static_cast<Value>(std::stol(text));
            }};
  }
}

const std::vector<MemoryField>& MemoryFields() {
  using M = emulation::TrackerMemory;
  static const std::vector<MemoryField> fields = {
      Kept(
          "version", [](M & m) -> auto& { return m.version; }),
      Kept(
          "address", [](M & m) -> auto& { return m.address; }),
      Kept(
          "port", [](M & m) -> auto& { return m.port; }),
      Kept(
          "apn", [](M & m) -> auto& { return m.apn; }),
      Kept(
          "user", [](M & m) -> auto& { return m.user; }),
      Kept(
          "apnPassword", [](M & m) -> auto& { return m.apnPassword; }),
      Kept(
          "rate", [](M & m) -> auto& { return m.rate; }),
      Kept(
          "periodSend", [](M & m) -> auto& { return m.periodSend; }),
      Kept(
          "pin", [](M & m) -> auto& { return m.pin; }),
      Kept(
          "password", [](M & m) -> auto& { return m.password; }),
      Kept(
          "telNum", [](M & m) -> auto& { return m.telNum; }),
      Kept(
          "byTime", [](M & m) -> auto& { return m.byTime; }),
      Kept(
          "serNum", [](M & m) -> auto& { return m.serNum; }),
      Kept(
          "smsFlags1", [](M & m) -> auto& { return m.smsFlags[0]; }),
      Kept(
          "smsFlags2", [](M & m) -> auto& { return m.smsFlags[1]; }),
      Kept(
          "smsPhone1", [](M & m) -> auto& { return m.smsPhone[0]; }),
      Kept(
          "smsPhone2", [](M & m) -> auto& { return m.smsPhone[1]; }),
      Kept(
          "maxPacket", [](M & m) -> auto& { return m.maxPacket; }),
      Kept(
          "apnShortReply", [](M & m) -> auto& { return m.apnShortReply; }),
  };
  return fields;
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
    tracker = device::IsTrackerDescription(description.c_str());
    received = state["received"];
    pauseAt = state["pauseAt"];
    for (const MemoryField& field : MemoryFields()) {
      if (const auto value = state.find(field.key); value != state.end()) {
        field.set(firmware.memory, value->second);
      }
    }
    for (const auto& [key, value] : state) {
      if (key.rfind("fault.", 0) != 0) continue;
      const std::size_t colon = value.find(':');
      emulation::Fault fault{KindOf(value.substr(0, colon))};
      if (colon != std::string::npos) fault.times = std::stoi(value.substr(colon + 1));
      firmware.faults[key.substr(6)] = fault;
    }
  }

  // The state back in the file, unless the device was unplugged meanwhile.
  void Save() {
    if (!Exists(path)) return;
    std::ostringstream out;
    const auto line = [&out](const std::string& key, const std::string& value) {
      out << key << '=' << Escaped(value) << '\n';
    };
    line("description", description);
    line("usbSerial", usbSerial);
    for (const MemoryField& field : MemoryFields()) line(field.key, field.get(firmware.memory));
    for (const auto& [command, fault] : firmware.faults) {
      line("fault." + command, KindName(fault.kind) + ":" + std::to_string(fault.times));
    }
    if (!pauseAt.empty()) line("pauseAt", pauseAt);
    line("received", received);
    std::ofstream(WideOf(path).c_str(), std::ios::binary | std::ios::trunc) << out.str();
  }

  bool Gone() { return unplugged || !Exists(path); }

  void Pause() {
    Save();
    const std::wstring paused = WideOf(path.substr(0, path.size() - 4) + ".paused");
    // Watched before it is made: its removal cannot come unseen.
    const HANDLE changes =
        FindFirstChangeNotificationW(WideOf(Folder()).c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    CloseHandle(CreateFileW(paused.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    while (GetFileAttributesW(paused.c_str()) != INVALID_FILE_ATTRIBUTES &&
           WaitForSingleObject(changes, INFINITE) == WAIT_OBJECT_0) {
      FindNextChangeNotification(changes);
    }
    FindCloseChangeNotification(changes);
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
