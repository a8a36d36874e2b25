-- The package test's view of Ardour, run by ardour7-lua without any plug-in
-- path in the environment:
--   ardour7-lua ardour.lua path          prints "path <Ardour's default LXVST search path>"
--   ardour7-lua ardour.lua list DIR      makes a session in DIR and prints
--                                        "lxvst <name>|<maker>|<file>" for every
--                                        Linux VST plug-in Ardour offers
if arg[1] == "path" then
  print("path " .. ARDOUR.config():get_plugin_path_lxvst())
  return
end
assert(arg[1] == "list" and arg[2], "usage: ardour.lua path | list DIR")
assert(create_session(arg[2], "scan", 48000), "cannot create a session in " .. arg[2])
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LXVST then
    print(string.format("lxvst %s|%s|%s", p.name, p.creator, p.path))
  end
end
close_session()
