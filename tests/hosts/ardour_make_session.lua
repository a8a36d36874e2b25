-- Builds the Ardour session of the real-host test, the way a user would in the
-- editor: a new 48 kHz session at a set tempo, one stereo track, ORVEL-9
-- inserted at the top of the track, a factory program picked from the
-- plug-in's preset list, then a few knobs turned. Saves and closes.
--
-- ardour7-lua ardour_make_session.lua DIR NAME TEMPO PROGRAM INDEX=VALUE...
--   PROGRAM      program number; the preset is chosen by its uri
--                "VST:<unique id>:<program as four digits>"
--   INDEX=VALUE  a parameter set to a normalized value, as a host control
--                does (repeatable)
-- Prints, for the test to read:
--   plugin <name>|<maker>|<parameter count>
--   preset <uri>|<label>          for every preset Ardour lists
--   param <index>|<label>|<value> for every parameter after the settings
--   saved

local dir, name, tempo, program = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
local unique_id = 1466840171 -- 'Wn4k'

local session = create_session(dir, name, 48000)
assert(session, "cannot create the session " .. dir)

local map = Temporal.TempoMap.fetch_writable()
map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)

local tracks = Session:new_audio_track(2, 2, nil, 1, "Echo", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
local track = tracks:front()

local proc = ARDOUR.LuaAPI.new_plugin(Session, "ORVEL-9", ARDOUR.PluginType.LXVST, "")
assert(not proc:isnil(), "Ardour does not know the plug-in ORVEL-9 (scan first)")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
local plugin = proc:to_insert():plugin(0)
print(string.format("plugin %s|%s|%d", plugin:name(), plugin:maker(), plugin:parameter_count()))

for preset in plugin:get_info():get_presets(false):iter() do
  print(string.format("preset %s|%s", preset.uri, preset.label))
end

local uri = string.format("VST:%d:%04d", unique_id, program)
local preset = plugin:preset_by_uri(uri)
assert(preset, "no preset " .. uri)
assert(plugin:load_preset(preset), "cannot load the preset " .. uri)

for i = 5, #arg do
  local index, value = arg[i]:match("^(%d+)=(.+)$")
  assert(index, "bad setting " .. arg[i])
  assert(ARDOUR.LuaAPI.set_processor_param(proc, tonumber(index), tonumber(value)),
         "cannot set parameter " .. index)
end

for i = 0, plugin:parameter_count() - 1 do
  print(string.format("param %d|%s|%.9g", i, plugin:parameter_label(i),
                      ARDOUR.LuaAPI.get_processor_param(proc, i)))
end

assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
close_session()
print("saved")
