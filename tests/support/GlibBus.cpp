#include "support/GlibBus.h"

#include <gio/gio.h>

void KeepProcessWhenSessionBusCloses()
{
    if (GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
}
