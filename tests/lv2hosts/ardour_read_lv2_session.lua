-- Opens a saved session the way Ardour does on start-up and prints what came
-- back: the regions on each track and the value of every control of every
-- instance of the LV2 plug-in.
--
-- ardour7-lua ardour_read_lv2_session.lua DIR NAME URI
-- Prints, for the test to read:
--   track <name>|<region count>|<first region length in samples>
--   param <index>|<label>|<value>
--   preset <last preset label>
--   closed

local dir, name, uri = arg[1], arg[2], arg[3]
local session = load_session(dir, name)
assert(session, "cannot load the session " .. dir)

for route in Session:get_tracks():iter() do
  local track = route:to_track()
  local playlist = track:playlist()
  local length = -1
  for region in playlist:region_list():iter() do
    length = region:length():samples()
    break
  end
  print(string.format("track %s|%d|%d", track:name(), playlist:n_regions(), length))
  local i = 0
  while true do
    local proc = track:nth_plugin(i)
    if proc:isnil() then break end
    local plugin = proc:to_insert():plugin(0)
    if plugin:unique_id() == uri then
      local controls = 0
      for p = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_input(p) and plugin:parameter_is_control(p) then controls = controls + 1 end
      end
      for p = 0, controls - 1 do
        print(string.format("param %d|%s|%.9g", p, plugin:parameter_label(plugin:nth_parameter(p, true)),
                            ARDOUR.LuaAPI.get_processor_param(proc, p)))
      end
      print("preset " .. plugin:last_preset().label)
    end
    i = i + 1
  end
end

close_session()
print("closed")
