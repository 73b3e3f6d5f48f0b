/*
 * Carries out the D2XX-style calls through libftdi1 and libusb. Each listing or opening call makes
 * its own context and scans the bus afresh, so an index means a position in the scan of that one
 * call. A successful open moves the context into a heap-allocated OpenDevice whose address becomes
 * the handle. The calls that take a handle cast it back and work on that context, until FT_Close
 * deletes it.
 */
#include "LibFtdiApi.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace device {
namespace {

constexpr std::uint16_t kFtdiVendor = 0x0403;
constexpr int kDefaultReadTimeoutMs = 5000;

using Clock = std::chrono::steady_clock;

struct ContextDeleter {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using Context = std::unique_ptr<ftdi_context, ContextDeleter>;

// An open device: its libftdi context and the read time-out in force.
struct OpenDevice {
  Context context;
  // Kept beside the context because FT_Read overwrites the context's own read time-out before each
  // transfer.
  DWORD readTimeoutMs = kDefaultReadTimeoutMs;
};

// The cast checks nothing, so the handle must come from an open call here and must not have been
// closed.
OpenDevice* Device(FT_HANDLE handle) {
  return static_cast<OpenDevice*>(handle);
}

// The FTDI devices on the bus, whatever their product id, in bus order.
class DeviceList {
 public:
  // Keeps a reference of its own on each matching device, so that the pointers outlive the libusb
  // list. After a failed scan ok() is false and the list is empty, which tells a failure from a
  // bus without FTDI devices.
  explicit DeviceList(ftdi_context* context) {
    libusb_device** all = nullptr;
    const ssize_t n = libusb_get_device_list(context->usb_ctx, &all);
    if (n < 0) {
      ok_ = false;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device_descriptor descriptor{};
      // A device whose descriptor can't be read is left out and takes up no index.
      if (libusb_get_device_descriptor(all[i], &descriptor) == 0 &&
          descriptor.idVendor == kFtdiVendor) {
        devices_.push_back(libusb_ref_device(all[i]));
      }
    }
    // The 1 drops the libusb list's reference on every device; those kept above survive through
    // their own.
    libusb_free_device_list(all, 1);
  }
  ~DeviceList() {
    for (libusb_device* device : devices_) libusb_unref_device(device);
  }
  // A copy would hold the same pointers and drop each reference a second time.
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  bool ok() const { return ok_; }
  const std::vector<libusb_device*>& devices() const { return devices_; }

 private:
  bool ok_ = true;
  std::vector<libusb_device*> devices_;
};

Context NewContext() {
  return Context(ftdi_new());
}

// Takes the context over by value. If the open fails, the context is freed on return and the
// caller's handle stays unwritten; on success it belongs to the new OpenDevice, which FT_Close has
// to delete.
FT_STATUS OpenDeviceOn(Context context, libusb_device* device, FT_HANDLE* handle) {
  if (ftdi_usb_open_dev(context.get(), device) < 0) return FT_DEVICE_NOT_OPENED;
  auto* open = new OpenDevice{std::move(context)};
  *handle = open;
  return FT_OK;
}

// libftdi reports errors as negative numbers; zero and positive results count as success.
FT_STATUS Status(int libftdiResult) {
  return libftdiResult < 0 ? FT_IO_ERROR : FT_OK;
}

}  // namespace

FT_STATUS LibFtdiApi::FT_ListDevices(DWORD* count, DWORD flags) {
  if (flags != FT_LIST_NUMBER_ONLY || count == nullptr) return FT_INVALID_PARAMETER;
  Context context = NewContext();
  if (!context) return FT_OTHER_ERROR;
  // Declared after the context, so it is destroyed first and drops its device references while the
  // libusb context still exists.
  DeviceList list(context.get());
  if (!list.ok()) return FT_IO_ERROR;
  *count = static_cast<DWORD>(list.devices().size());
  return FT_OK;
}

// Fetches one string per call: flags must be exactly one of the two combinations, and null
// pointers tell libftdi to leave the other strings alone. The caller's buffer is written only on
// success.
FT_STATUS LibFtdiApi::FT_ListDevices(DWORD index, char* buffer, DWORD flags) {
  const bool description = flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
  const bool serial = flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
  if ((!description && !serial) || buffer == nullptr) return FT_INVALID_PARAMETER;
  Context context = NewContext();
  if (!context) return FT_OTHER_ERROR;
  DeviceList list(context.get());
  if (!list.ok()) return FT_IO_ERROR;
  if (index >= list.devices().size()) return FT_DEVICE_NOT_FOUND;

  char text[kListBufferSize] = {};
  const int result = ftdi_usb_get_strings(
      context.get(), list.devices()[index], nullptr, 0, description ? text : nullptr,
      description ? sizeof text : 0, serial ? text : nullptr, serial ? sizeof text : 0);
  if (result < 0) {
    // A device without a product string has the empty description; libftdi
    // takes the missing string for a failure.
    libusb_device_descriptor descriptor{};
    // Only a description request on a device whose descriptor has product index 0 is forgiven. A
    // product string that exists but can't be read stays an error, as does a serial string that
    // fails.
    if (!description ||
        libusb_get_device_descriptor(list.devices()[index], &descriptor) != LIBUSB_SUCCESS ||
        descriptor.iProduct != 0) {
      return FT_IO_ERROR;
    }
    text[0] = '\0';
  }
  text[kListBufferSize - 1] = '\0';
  // Copies all 64 bytes, not just the text, so the buffer must be at least kListBufferSize long.
  std::memcpy(buffer, text, kListBufferSize);
  return FT_OK;
}

FT_STATUS LibFtdiApi::FT_Open(int index, FT_HANDLE* handle) {
  Context context = NewContext();
  if (!context) return FT_OTHER_ERROR;
  DeviceList list(context.get());
  if (!list.ok()) return FT_IO_ERROR;
  // The negative test comes first, because the cast would turn -1 into a huge unsigned index.
  if (index < 0 || static_cast<std::size_t>(index) >= list.devices().size()) {
    return FT_DEVICE_NOT_FOUND;
  }
  libusb_device* device = list.devices()[static_cast<std::size_t>(index)];
  return OpenDeviceOn(std::move(context), device, handle);
}

// Goes through the devices in bus order and opens the first whose serial string is equal and whose
// description accept takes. A null accept takes any description. When that open fails its status
// is returned, and no later match is tried.
FT_STATUS LibFtdiApi::FT_OpenBySerialNumber(const char* serial, DescriptionFilter accept,
                                            FT_HANDLE* handle) {
  Context context = NewContext();
  if (!context) return FT_OTHER_ERROR;
  DeviceList list(context.get());
  if (!list.ok()) return FT_IO_ERROR;
  for (libusb_device* device : list.devices()) {
    char description[kListBufferSize] = {}, text[kListBufferSize] = {};
    if (ftdi_usb_get_strings(context.get(), device, nullptr, 0, description, sizeof description,
                             text, sizeof text) < 0) {
      // A device without a product string has the empty description.
      description[0] = '\0';
      // The second attempt asks for the serial string alone, since the failure may have come from
      // the description. A device that fails this too is passed over.
      if (ftdi_usb_get_strings(context.get(), device, nullptr, 0, nullptr, 0, text, sizeof text) <
          0) {
        continue;
      }
    }
    if (std::strcmp(text, serial) == 0 && (accept == nullptr || accept(description))) {
      return OpenDeviceOn(std::move(context), device, handle);
    }
  }
  return FT_DEVICE_NOT_FOUND;
}

// libftdi wants a baud rate, so the divisor is turned into one by whole-number division: 26 gives
// 3000000 / 26 = 115384. Testing for 0 first also avoids dividing by zero.
FT_STATUS LibFtdiApi::FT_SetDivisor(FT_HANDLE handle, std::uint16_t divisor) {
  // The bridge's baud clock is 3 MHz; divisors 0 and 1 are its two fast rates.
  const int baud = divisor == 0 ? 3000000 : divisor == 1 ? 2000000 : 3000000 / divisor;
  return Status(ftdi_set_baudrate(Device(handle)->context.get(), baud));
}

FT_STATUS LibFtdiApi::FT_SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs) {
  OpenDevice* device = Device(handle);
  device->readTimeoutMs = readMs;
  device->context->usb_read_timeout = static_cast<int>(readMs);
  device->context->usb_write_timeout = static_cast<int>(writeMs);
  return FT_OK;
}

FT_STATUS LibFtdiApi::FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                                std::uint8_t stopBits, std::uint8_t parity) {
  // The parity limit also guards the index into the five-entry table below.
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4) {
    return FT_INVALID_PARAMETER;
  }
  const ftdi_bits_type bits = wordLength == 8 ? BITS_8 : BITS_7;
  const ftdi_stopbits_type stop = stopBits == 0 ? STOP_BIT_1 : STOP_BIT_2;
  // The order is the mapping from the parity number: 0 picks NONE, 2 picks EVEN, 4 picks SPACE.
  const ftdi_parity_type parities[] = {NONE, ODD, EVEN, MARK, SPACE};
  return Status(
      ftdi_set_line_property(Device(handle)->context.get(), bits, stop, parities[parity]));
}

FT_STATUS LibFtdiApi::FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon,
                                        std::uint8_t xoff) {
  ftdi_context* context = Device(handle)->context.get();
  switch (flow) {
    case FT_FLOW_NONE:
      return Status(ftdi_setflowctrl(context, SIO_DISABLE_FLOW_CTRL));
    case 0x0100:
      return Status(ftdi_setflowctrl(context, SIO_RTS_CTS_HS));
    case 0x0200:
      return Status(ftdi_setflowctrl(context, SIO_DTR_DSR_HS));
    case 0x0400:
      // Only this mode uses the xon and xoff characters; the others ignore them.
      return Status(ftdi_setflowctrl_xonxoff(context, xon, xoff));
    default:
      return FT_INVALID_PARAMETER;
  }
}

FT_STATUS LibFtdiApi::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) {
  return Status(ftdi_set_latency_timer(Device(handle)->context.get(), ms));
}

FT_STATUS LibFtdiApi::FT_Purge(FT_HANDLE handle, DWORD mask) {
  ftdi_context* context = Device(handle)->context.get();
  const bool rx = mask & FT_PURGE_RX;
  const bool tx = mask & FT_PURGE_TX;
  // Both bits set, 1 | 2 = 3, take the single call that flushes both directions. A mask with
  // neither bit leaves the device alone and succeeds.
  if (rx && tx) return Status(ftdi_tcioflush(context));
  if (rx) return Status(ftdi_tciflush(context));
  if (tx) return Status(ftdi_tcoflush(context));
  return FT_OK;
}

FT_STATUS LibFtdiApi::FT_Write(FT_HANDLE handle, const void* data, DWORD size, DWORD* written) {
  *written = 0;
  if (size == 0) return FT_OK;
  const int result =
      ftdi_write_data(Device(handle)->context.get(), static_cast<const unsigned char*>(data),
                      static_cast<int>(size));
  if (result < 0) return FT_IO_ERROR;
  *written = static_cast<DWORD>(result);
  return FT_OK;
}

// Collects bytes until size is reached or the time-out runs out. Running out of time still gives
// FT_OK, so the caller must compare received with size to notice a short read.
FT_STATUS LibFtdiApi::FT_Read(FT_HANDLE handle, void* data, DWORD size, DWORD* received) {
  OpenDevice* device = Device(handle);
  ftdi_context* context = device->context.get();
  auto* bytes = static_cast<unsigned char*>(data);
  // Fixed once for the whole read, so the transfers share one time-out: with 500 ms allowed and
  // 300 ms gone, the next transfer gets at most 200.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(device->readTimeoutMs);
  DWORD got = 0;
  // Each call returns after one bulk transfer, which the bridge answers within
  // its latency timer, so the loop sees the bytes as soon as they arrive.
  while (got < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than a whole millisecond left counts as none.
    if (left.count() <= 0) break;
    context->usb_read_timeout = static_cast<int>(std::max<long long>(1, left.count()));
    const int result = ftdi_read_data(context, bytes + got, static_cast<int>(size - got));
    // The bytes that came in before the error are still counted in received.
    if (result < 0) {
      *received = got;
      return FT_IO_ERROR;
    }
    got += static_cast<DWORD>(result);
  }
  *received = got;
  return FT_OK;
}

FT_STATUS LibFtdiApi::FT_ResetDevice(FT_HANDLE handle) {
  return Status(ftdi_usb_reset(Device(handle)->context.get()));
}

// The OpenDevice is deleted even when closing reports an error, so the handle is dead after this
// call whatever the status. The result is saved first because the delete frees the context.
FT_STATUS LibFtdiApi::FT_Close(FT_HANDLE handle) {
  OpenDevice* device = Device(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  const int result = ftdi_usb_close(device->context.get());
  delete device;
  return Status(result);
}

}  // namespace device
