'''The desktop portal's Inhibit interface, for python3-dbusmock.

Each Inhibit call makes a request object under the portal's path; closing it ends that
inhibition, as with the real portal. Held() lists the inhibitions in force as
(flags, reason).
'''

import dbus

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Inhibit'
REQUEST_IFACE = 'org.freedesktop.portal.Request'
REQUEST_PREFIX = MAIN_OBJ + '/request/test/'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.AddProperty(MAIN_IFACE, 'version', dbus.UInt32(3))
    mock.next_request = 1


@dbus.service.method(MAIN_IFACE, in_signature='sua{sv}', out_signature='o')
def Inhibit(self, _window, flags, options):
    path = REQUEST_PREFIX + str(self.next_request)
    self.next_request += 1
    details = {'flags': dbus.UInt32(flags), 'reason': dbus.String(options.get('reason', ''))}
    close = f'objects[{MAIN_OBJ!r}].RemoveObject(self.path)'
    self.AddObject(path, REQUEST_IFACE, details, [('Close', '', '', close)])
    return dbus.ObjectPath(path)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(us)')
def Held(_self):
    return [(held.props[REQUEST_IFACE]['flags'], held.props[REQUEST_IFACE]['reason'])
            for path, held in sorted(mockobject.objects.items())
            if path.startswith(REQUEST_PREFIX)]
