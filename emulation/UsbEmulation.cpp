/*
 * Plays the kernel's side of usbfs for emulated FT232R chips, so host code that opens a device
 * node talks to objects here. Each ioctl reaches HandleIoctl, which takes the device's lock and
 * serves it from in-memory state. Bytes the host writes are cut into commands for the firmware,
 * whose replies collect in a queue that bulk reads drain one packet at a time. Finished transfers
 * wait in a list until the host reaps them, and GLib timers complete idle reads and deliver late
 * replies. The testbed class hands out bus addresses and owns the devices.
 */
#include "UsbEmulation.h"

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace emulation {
namespace {

// Modem status bytes the chip puts in front of every bulk IN packet.
constexpr std::uint8_t kModemStatus[2] = {0x01, 0x60};
// Two bytes of each packet go to the modem status, so one packet carries at most 62 bytes of a
// reply.
constexpr int kPacketSize = 64;

// Device, configuration, interface and two bulk endpoint descriptors of an
// FT232R (bcdDevice 6.00), with the product id and the product string's
// index filled in.
std::string Descriptors(const DeviceKind& kind) {
  // The id goes out low byte first: 0x6001 becomes 0x01, 0x60. The product string index is 2 to
  // match the string that Control serves under that number, and 0 tells the host there is no such
  // string.
  const std::uint16_t productId = kind.productId;
  const std::uint8_t bytes[] = {
      0x12,
      0x01,
      0x00,
      0x02,
      0x00,
      0x00,
      0x00,
      0x08,
      0x03,
      0x04,
      static_cast<std::uint8_t>(productId & 0xFF),
      static_cast<std::uint8_t>(productId >> 8),
      0x00,
      0x06,
      0x01,
      static_cast<std::uint8_t>(kind.productString ? 0x02 : 0x00),
      0x03,
      0x01,  // device
      0x09,
      0x02,
      0x20,
      0x00,
      0x01,
      0x01,
      0x00,
      0xA0,
      0x2D,  // configuration
      0x09,
      0x04,
      0x00,
      0x00,
      0x02,
      0xFF,
      0xFF,
      0xFF,
      0x02,  // interface
      0x07,
      0x05,
      0x81,
      0x02,
      0x40,
      0x00,
      0x00,  // bulk IN
      0x07,
      0x05,
      0x02,
      0x02,
      0x40,
      0x00,
      0x00,  // bulk OUT
  };
  // Hex text is what the testbed's "H:" line takes; Control turns the first 18 bytes back into
  // binary, so sysfs and the device itself report the same descriptor.
  std::string hex;
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    hex += pair;
  }
  return hex;
}

// Each character becomes two bytes, the second zero, after a two-byte header: "FTDI" gives 10
// bytes. Text stops at 126 characters because the length must fit in one byte.
int StringDescriptor(const std::string& text, std::uint8_t* out, int room) {
  std::uint8_t buffer[256];
  int n = 2;
  for (char c : text) {
    if (n >= 254) break;
    buffer[n++] = static_cast<std::uint8_t>(c);
    buffer[n++] = 0;
  }
  // The length is stored before the cut to the caller's room, so a host that asks for only the
  // first bytes still learns the full size.
  buffer[0] = static_cast<std::uint8_t>(n);
  buffer[1] = USB_DT_STRING;
  n = std::min(n, room);
  std::memcpy(out, buffer, static_cast<std::size_t>(n));
  return n;
}

// Returning TRUE tells umockdev that the ioctl has been handled here.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  static_cast<EmulatedDevice*>(self)->HandleIoctl(client);
  return TRUE;
}

// Fetches the client memory that a pointer at the given offset refers to. The error detail is
// dropped and null is left to signal failure; the caller releases the result.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, gsize offset, gsize length) {
  GError* error = nullptr;
  UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
  if (error != nullptr) g_error_free(error);
  return resolved;
}

// Carries one delayed reply from Consume to its timer callback, which deletes it after delivery.
struct LateDelivery {
  EmulatedDevice* device;
  std::string bytes;
};

}  // namespace

EmulatedDevice::EmulatedDevice(UMockdevTestbed* testbed, int devnum, DeviceKind kind)
    : testbed_(testbed), kind_(std::move(kind)), devnum_(devnum) {
  // The tracker reports the same serial number as its USB descriptor unless a test changes it
  // later.
  firmware_.memory.serNum = kind_.serial;
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, "/dev/bus/usb/001/%03d", devnum);
  devNode_ = buffer;
  std::snprintf(buffer, sizeof buffer, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-%d", devnum);
  sysPath_ = buffer;
  // Linux numbers the USB nodes of bus 1 from minor 0 at address 1, so address 2 has minor 1.
  const int minor = devnum - 1;
  std::snprintf(buffer, sizeof buffer,
                "P: /devices/pci0000:00/0000:00:14.0/usb1/1-%d\n"
                "N: bus/usb/001/%03d\n"
                "E: DEVNAME=%s\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n"
                "E: PRODUCT=403/%x/600\nE: BUSNUM=001\nE: DEVNUM=%03d\nE: MAJOR=189\n"
                "E: MINOR=%d\nE: ID_VENDOR_ID=0403\nE: ID_MODEL_ID=%04x\n"
                "A: idVendor=0403\nA: idProduct=%04x\nA: bcdDevice=0600\n"
                "A: manufacturer=FTDI\nA: product=%s\nA: serial=%s\n"
                "A: busnum=1\\n\nA: devnum=%d\\n\nA: speed=12\\n\nA: bConfigurationValue=1\\n\n"
                "A: bNumConfigurations=1\nA: bMaxPacketSize0=8\nA: dev=189:%d\n"
                "H: descriptors=%s\n",
                devnum, devnum, devNode_.c_str(), kind_.productId, devnum, minor, kind_.productId,
                kind_.productId, kind_.product.c_str(), kind_.serial.c_str(), devnum, minor,
                Descriptors(kind_).c_str());
  // The handler answers before the device is added: adding it announces it
  // on the bus, and a watcher may open it at once.
  GError* error = nullptr;
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  handler_ = handler;
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
  if (!umockdev_testbed_attach_ioctl(testbed_, devNode_.c_str(), handler, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot attach emulated device: " + message);
  }
  if (!umockdev_testbed_add_from_string(testbed_, buffer, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot add emulated device: " + message);
  }
}

EmulatedDevice::~EmulatedDevice() {
  // Both lists own a reference to each transfer in them, taken when it was submitted; those never
  // reaped are released here.
  for (void* urb : done_) g_object_unref(urb);
  for (void* urb : pendingIn_) g_object_unref(urb);
  if (handler_ != nullptr) {
    // The handler may outlive this device in the testbed: it must not call it.
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
  }
}

std::vector<VendorRequest> EmulatedDevice::Requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::string EmulatedDevice::Received() const {
  std::lock_guard guard(lock_);
  return received_;
}

// Received takes the lock itself, so this method must not hold it. Bytes after the last "$" are
// left out: "A$B$C" yields "A$" and "B$".
std::vector<std::string> EmulatedDevice::Commands() const {
  const std::string all = Received();
  std::vector<std::string> commands;
  std::size_t start = 0;
  for (std::size_t end = all.find('$'); end != std::string::npos; end = all.find('$', start)) {
    commands.push_back(all.substr(start, end + 1 - start));
    start = end + 1;
  }
  return commands;
}

// Clears only the logs. A half-received command stays in pendingCommand_ and is still answered
// when its "$" comes, although Commands will then show only its later part.
void EmulatedDevice::ClearLog() {
  std::lock_guard guard(lock_);
  requests_.clear();
  received_.clear();
}

// The callback runs with the lock held, and the mutex is not recursive: calling Memory, SetFault
// or another locking method of this device from inside it would deadlock.
void EmulatedDevice::Update(const std::function<void(TrackerFirmware&)>& change) {
  std::lock_guard guard(lock_);
  change(firmware_);
}

TrackerMemory EmulatedDevice::Memory() const {
  std::lock_guard guard(lock_);
  return firmware_.memory;
}

void EmulatedDevice::SetFault(const std::string& command, Fault fault) {
  std::lock_guard guard(lock_);
  firmware_.faults[command] = std::move(fault);
}

bool EmulatedDevice::Unplugged() const {
  std::lock_guard guard(lock_);
  return unplugged_;
}

// Takes the lock and leaves the work to Disconnect, which Consume also calls while the lock is
// already held.
void EmulatedDevice::MarkUnplugged() {
  std::lock_guard guard(lock_);
  Disconnect();
}

void EmulatedDevice::Disconnect() {
  unplugged_ = true;
  // Transfers in flight come back failed, as after a real disconnect.
  for (void* pending : pendingIn_) {
    auto* urb = reinterpret_cast<usbdevfs_urb*>(static_cast<UMockdevIoctlData*>(pending)->data);
    urb->status = -ESHUTDOWN;
    urb->actual_length = 0;
    // The list's reference moves along with the pointer, so no count changes. Clearing pendingIn_
    // afterwards means a second call finds nothing to move.
    done_.push_back(pending);
  }
  pendingIn_.clear();
}

// Hands over the oldest finished transfer, so completions are reaped in order. The caller must
// have checked that done_ is not empty. The list's reference is dropped only after the pointer has
// been written to the client's argument.
void EmulatedDevice::ReapInto(void* data) {
  void* urb = done_.front();
  done_.erase(done_.begin());
  umockdev_ioctl_data_set_ptr(static_cast<UMockdevIoctlData*>(data), 0,
                              static_cast<UMockdevIoctlData*>(urb));
  g_object_unref(urb);
}

// Serves both the synchronous control ioctl and control URBs. It returns the number of data bytes
// produced, or -1 for a stall, which the callers turn into EPIPE. The lock must be held.
int EmulatedDevice::Control(const std::uint8_t* setup, std::uint8_t* data, int length) {
  const std::uint8_t type = setup[0], request = setup[1];
  const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
  const std::uint16_t index = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
  if (type == 0x80 && request == USB_REQ_GET_DESCRIPTOR) {
    // The high byte selects the descriptor type and the low byte its index: 0x0302 asks for string
    // 2, the product name.
    const int kind = value >> 8, which = value & 0xFF;
    if (kind == USB_DT_STRING) {
      // String index 0 is a request for the list of supported languages, not for text.
      if (which == 0) {
        const std::uint8_t languages[] = {4, USB_DT_STRING, 0x09, 0x04};
        const int n = std::min(4, length);
        std::memcpy(data, languages, static_cast<std::size_t>(n));
        return n;
      }
      const std::string* text = which == 1   ? nullptr
                                : which == 2 ? &kind_.product
                                : which == 3 ? &kind_.serial
                                             : nullptr;
      if (which == 1) return StringDescriptor("FTDI", data, length);
      return text != nullptr ? StringDescriptor(*text, data, length) : -1;
    }
    if (kind == USB_DT_DEVICE) {
      const std::string hex = Descriptors(kind_);
      const int n = std::min(18, length);
      for (int i = 0; i < n; ++i) {
        data[i] =
            static_cast<std::uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
      }
      return n;
    }
    return -1;
  }
  if (type == 0x80 && request == USB_REQ_GET_CONFIGURATION) {
    data[0] = 1;
    return 1;
  }
  if (type == 0x00 && request == USB_REQ_SET_CONFIGURATION) return 0;
  if (type == 0x40) {  // FTDI vendor request
    // Logged before the refusal check, so a stalled request still appears in Requests. The default
    // stalledRequest of -1 matches no request, as a request number is a byte.
    requests_.push_back({request, value, index});
    if (request == kind_.stalledRequest) return -1;
    // Zero is raised to 1 ms, so an idle read always waits for a timer. The new value applies to
    // reads submitted from now on; timers already running keep theirs.
    if (request == kRequestLatencyTimer) latencyMs_ = value != 0 ? value : 1;
    // Only queued bytes are dropped. A late reply still held by its timer survives the purge and
    // arrives afterwards.
    if (request == kRequestReset && value == kPurgeToHost) toHost_.clear();
    return 0;
  }
  if (type == 0xC0 && request == 0x0A) {  // read the latency timer
    data[0] = static_cast<std::uint8_t>(latencyMs_);
    return 1;
  }
  if (type == 0xC0 && request == 0x05) {  // poll the modem status
    const int n = std::min(2, length);
    std::memcpy(data, kModemStatus, static_cast<std::size_t>(n));
    return n;
  }
  return -1;
}

// Commands may be split over transfers or share one, since the unfinished part is kept between
// calls: "AB" followed by "C$D" answers "ABC$" and leaves "D" waiting. Without a tracker the bytes
// are only logged. The lock is held throughout, also while the firmware answers, so nothing called
// from Answer may use this device's locking methods.
void EmulatedDevice::Consume(const std::uint8_t* data, int length) {
  const std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  received_ += bytes;
  if (!kind_.tracker) return;
  for (char c : bytes) {
    pendingCommand_ += c;
    if (c != '$') continue;
    Reply reply = firmware_.Answer(pendingCommand_);
    pendingCommand_.clear();
    if (reply.unplug) {
      Disconnect();
    } else if (reply.delay.count() > 0) {
      // Counted before the timer starts and uncounted in the same locked step that queues the
      // bytes, so a count of zero means that no scheduled reply is still outstanding.
      ++latePending_;
      auto* late = new LateDelivery{this, std::move(reply.bytes)};
      GSource* source = g_timeout_source_new(static_cast<guint>(reply.delay.count()));
      g_source_set_callback(
          source,
          [](gpointer data) -> gboolean {
            auto* delivery = static_cast<LateDelivery*>(data);
            delivery->device->DeliverLate(std::move(delivery->bytes));
            delete delivery;
            return G_SOURCE_REMOVE;
          },
          late, nullptr);
      // The timer goes to the main context of the thread that is handling the ioctl. The context
      // keeps its own reference, so ours can be released at once.
      g_source_attach(source, g_main_context_get_thread_default());
      g_source_unref(source);
    } else {
      // Queued at once, even when an earlier command's late reply is still on its way; the replies
      // then reach the host in the opposite order to the commands.
      toHost_ += reply.bytes;
    }
  }
}

void EmulatedDevice::DeliverLate(std::string bytes) {
  std::lock_guard guard(lock_);
  toHost_ += bytes;
  --latePending_;
}

int EmulatedDevice::LateRepliesPending() const {
  std::lock_guard guard(lock_);
  return latePending_;
}

// Completes a read with a single packet, however large the host's buffer is. With 100 bytes
// queued, a 64-byte read returns 2 status bytes and 62 of the reply, and the next one 2 and 38. A
// buffer too small for the status bytes gets nothing and leaves the queue untouched.
void EmulatedDevice::FillBulkIn(void* data) {
  auto* urb = reinterpret_cast<usbdevfs_urb*>(static_cast<UMockdevIoctlData*>(data)->data);
  auto* buffer = static_cast<std::uint8_t*>(urb->buffer);
  const int room = std::min(urb->buffer_length, kPacketSize);
  int n = 0;
  if (room >= 2) {
    std::memcpy(buffer, kModemStatus, 2);
    n = 2;
    const int payload = std::min(static_cast<int>(toHost_.size()), room - 2);
    std::memcpy(buffer + 2, toHost_.data(), static_cast<std::size_t>(payload));
    toHost_.erase(0, static_cast<std::size_t>(payload));
    n += payload;
  }
  urb->actual_length = n;
  urb->status = 0;
}

// A timer is not tied to its own transfer: it completes the oldest read still waiting. The list
// can be empty by then, after a discard or an unplug. Bytes queued since the read was submitted go
// out here, because Consume does not wake waiting reads.
void EmulatedDevice::LatencyExpired() {
  std::lock_guard guard(lock_);
  if (pendingIn_.empty()) return;
  void* urb = pendingIn_.front();
  pendingIn_.erase(pendingIn_.begin());
  FillBulkIn(urb);
  done_.push_back(urb);
}

void EmulatedDevice::HandleIoctl(UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
  const gsize size = _IOC_SIZE(request);
  UMockdevIoctlData* data = nullptr;
  // The request number encodes the size of its argument structure. DISCARDURB is left out because
  // its argument is the address of an earlier URB, used below only for comparison.
  if (size > 0 && request != USBDEVFS_DISCARDURB) {
    data = Resolve(argument, 0, size);
    if (data == nullptr) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
  }

  long result = 0;
  int error = 0;
  {
    std::lock_guard guard(lock_);
    if (unplugged_) {
      // As the kernel does after a disconnect: finished transfers can still
      // be reaped, everything else fails.
      if ((request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) && !done_.empty()) {
        ReapInto(data);
      } else {
        result = -1;
        error = ENODEV;
      }
    } else {
      switch (request) {
        case USBDEVFS_GET_CAPABILITIES:
          *reinterpret_cast<guint32*>(data->data) =
              USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
              USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
          break;
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESET:
        case USBDEVFS_RESETEP:
          break;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:  // no kernel driver is bound
          result = -1;
          error = ENODATA;
          break;
        case USBDEVFS_CONNECTINFO: {
          auto* info = reinterpret_cast<usbdevfs_connectinfo*>(data->data);
          info->devnum = static_cast<unsigned>(devnum_);
          info->slow = 0;
          break;
        }
        case USBDEVFS_CONTROL: {
          auto* transfer = reinterpret_cast<usbdevfs_ctrltransfer*>(data->data);
          // Rebuilds the eight setup bytes as they travel on the wire, low byte first, so Control
          // can parse both kinds of control transfer alike.
          const std::uint8_t setup[8] = {transfer->bRequestType,
                                         transfer->bRequest,
                                         static_cast<std::uint8_t>(transfer->wValue & 0xFF),
                                         static_cast<std::uint8_t>(transfer->wValue >> 8),
                                         static_cast<std::uint8_t>(transfer->wIndex & 0xFF),
                                         static_cast<std::uint8_t>(transfer->wIndex >> 8),
                                         static_cast<std::uint8_t>(transfer->wLength & 0xFF),
                                         static_cast<std::uint8_t>(transfer->wLength >> 8)};
          UMockdevIoctlData* buffer =
              transfer->wLength != 0
                  ? Resolve(data, G_STRUCT_OFFSET(usbdevfs_ctrltransfer, data), transfer->wLength)
                  : nullptr;
          const int n =
              Control(setup, buffer != nullptr ? buffer->data : nullptr, transfer->wLength);
          if (n < 0) {
            result = -1;
            error = EPIPE;
          } else {
            result = n;
          }
          if (buffer != nullptr) g_object_unref(buffer);
          break;
        }
        // Submitting succeeds even when the transfer itself fails: the failure is put in the URB's
        // status, which the host sees on reaping it.
        case USBDEVFS_SUBMITURB: {
          auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
          UMockdevIoctlData* buffer = urb->buffer_length != 0
                                          ? Resolve(data, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                                    static_cast<gsize>(urb->buffer_length))
                                          : nullptr;
          auto* bytes = static_cast<std::uint8_t*>(urb->buffer);
          if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            // A control URB's buffer starts with the 8 setup bytes and the data follows, so those
            // 8 count neither towards the room nor towards actual_length.
            const int n = Control(bytes, bytes + 8, urb->buffer_length - 8);
            urb->status = n < 0 ? -EPIPE : 0;
            urb->actual_length = n < 0 ? 0 : n;
            // The reference taken here belongs to done_; the one held by this function is released
            // at its end.
            done_.push_back(g_object_ref(data));
          } else if (urb->type == USBDEVFS_URB_TYPE_BULK && !(urb->endpoint & 0x80)) {
            // A command that pulls the cable fails the waiting reads in here, while the write that
            // carried it is still reported as sent.
            Consume(bytes, urb->buffer_length);
            urb->actual_length = urb->buffer_length;
            urb->status = 0;
            done_.push_back(g_object_ref(data));
          } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
            if (!toHost_.empty()) {
              FillBulkIn(data);
              done_.push_back(g_object_ref(data));
            } else {
              // The chip answers an idle read with status bytes alone once
              // its latency timer runs out.
              pendingIn_.push_back(g_object_ref(data));
              GSource* source = g_timeout_source_new(latencyMs_);
              g_source_set_callback(
                  source,
                  [](gpointer self) -> gboolean {
                    static_cast<EmulatedDevice*>(self)->LatencyExpired();
                    return G_SOURCE_REMOVE;
                  },
                  this, nullptr);
              g_source_attach(source, g_main_context_get_thread_default());
              g_source_unref(source);
            }
          } else {
            result = -1;
            error = EINVAL;
          }
          if (buffer != nullptr) g_object_unref(buffer);
          break;
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
          if (!done_.empty()) {
            ReapInto(data);
          } else {
            // Neither form of reaping blocks here: with nothing finished, both return EAGAIN.
            result = -1;
            error = EAGAIN;
          }
          break;
        case USBDEVFS_DISCARDURB: {
          const gulong address = *reinterpret_cast<gulong*>(argument->data);
          // Failure is assumed until the URB is found among the waiting reads; one that has
          // already finished gives EINVAL and stays in done_ to be reaped.
          result = -1;
          error = EINVAL;
          for (auto it = pendingIn_.begin(); it != pendingIn_.end(); ++it) {
            auto* pending = static_cast<UMockdevIoctlData*>(*it);
            if (pending->client_addr != address) continue;
            auto* urb = reinterpret_cast<usbdevfs_urb*>(pending->data);
            urb->status = -ENOENT;
            urb->actual_length = 0;
            done_.push_back(pending);
            // Erasing invalidates the iterator, so the loop has to end here. The discarded URB
            // still has to be reaped, with status -ENOENT.
            pendingIn_.erase(it);
            result = 0;
            error = 0;
            break;
          }
          break;
        }
        default:
          result = -1;
          error = ENOTTY;
      }
    }
  }
  if (data != nullptr) g_object_unref(data);
  umockdev_ioctl_client_complete(client, result, error);
}

bool UsbTestbed::Available() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

void UsbTestbed::RunUnderEmulation(int argc, char** argv) {
  // The program started again by the wrapper stops here, as the preload library is then in its
  // environment; this keeps the restart from repeating.
  if (Available()) return;
  std::vector<char*> args = {const_cast<char*>("umockdev-wrapper")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  // On success execvp replaces the process and does not return, so the message below is reached
  // only on failure.
  execvp("umockdev-wrapper", args.data());
  std::perror("umockdev-wrapper (Debian package umockdev)");
}

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {
  if (!umockdev_in_mock_environment()) {
    throw std::runtime_error("the USB emulation needs umockdev's preload library");
  }
}

UsbTestbed::~UsbTestbed() {
  g_object_unref(testbed_);
  // The devices can go after the testbed reference, as their destructor uses only their own
  // handler reference and transfers.
  devices_.clear();
}

EmulatedDevice& UsbTestbed::Plug(DeviceKind kind) {
  // Addresses are given round the bus's 126, as a hub gives them: a bus
  // plugged all day never runs out of them, and the node of a tracker pulled
  // out keeps answering (with errors) those who still hold it until its
  // address comes round again.
  const auto holder = [this](int devnum) {
    return std::find_if(devices_.begin(), devices_.end(),
                        [devnum](const auto& device) { return device->Devnum() == devnum; });
  };
  int devnum = lastDevnum_;
  for (int tried = 0;; ++tried) {
    // Addresses run from 2 to 127 and then start at 2 again. With lastDevnum_ starting at 1, the
    // first device gets 2.
    devnum = devnum >= 127 ? 2 : devnum + 1;
    const auto held = holder(devnum);
    if (held == devices_.end() || (*held)->Unplugged()) break;
    // By now all 126 addresses have been looked at and each belongs to a device still plugged in.
    if (tried == 126) throw std::runtime_error("the emulated bus has no free address");
  }
  if (const auto held = holder(devnum); held != devices_.end()) {
    umockdev_testbed_detach_ioctl(testbed_, (*held)->DevNode().c_str(), nullptr);
    // Destroys the unplugged device that had this address, so references to it from its own Plug
    // end here. Its handler is detached first, because the new device attaches one to the same
    // node.
    devices_.erase(held);
  }
  lastDevnum_ = devnum;
  // The list holds pointers, so the reference returned stays valid while other devices come and
  // go.
  devices_.push_back(std::make_unique<EmulatedDevice>(testbed_, devnum, std::move(kind)));
  return *devices_.back();
}

void UsbTestbed::Unplug(EmulatedDevice& device) {
  // Marked first, so a program that reacts to the removal event already gets ENODEV. The event is
  // sent while the device still exists in the testbed. The object itself stays in devices_ for
  // later inspection.
  device.MarkUnplugged();
  umockdev_testbed_uevent(testbed_, device.SysPath().c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, device.SysPath().c_str());
}

}  // namespace emulation
