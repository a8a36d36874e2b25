-- Builds the Ardour session of the LV2 real-host test, the way a user would
-- in the editor: a new 48 kHz session at a set tempo, one stereo track, the
-- LV2 plug-in inserted at the top of the track, a factory preset picked
-- from the plug-in's preset list by its label, then a few knobs turned.
-- Saves and closes.
--
-- ardour7-lua ardour_make_lv2_session.lua DIR NAME TEMPO URI PRESET INDEX=VALUE...
--   URI          the plug-in's LV2 URI
--   PRESET       the label of the preset to load
--   INDEX=VALUE  a control set to a plain value in its own unit, as a host
--                control does for an LV2 port (repeatable)
-- Prints, for the test to read:
--   plugin <name>|<maker>|<control count>
--   preset <uri>|<label>          for every preset Ardour lists
--   param <index>|<label>|<value> for every control after the settings
--   saved

local dir, name, tempo, uri, wanted = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5]

local session = create_session(dir, name, 48000)
assert(session, "cannot create the session " .. dir)

local map = Temporal.TempoMap.fetch_writable()
map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)

local tracks = Session:new_audio_track(2, 2, nil, 1, "Echo", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
local track = tracks:front()

local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "Ardour does not know the LV2 plug-in " .. uri)
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
local plugin = proc:to_insert():plugin(0)

local controls = 0
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_input(i) and plugin:parameter_is_control(i) then controls = controls + 1 end
end
print(string.format("plugin %s|%s|%d", plugin:name(), plugin:maker(), controls))

local chosen = nil
for preset in plugin:get_info():get_presets(false):iter() do
  print(string.format("preset %s|%s", preset.uri, preset.label))
  if preset.label == wanted then chosen = preset.uri end
end
assert(chosen, "no preset labelled " .. wanted)
local record = plugin:preset_by_uri(chosen)
assert(record, "no preset " .. chosen)
assert(plugin:load_preset(record), "cannot load the preset " .. chosen)

for i = 6, #arg do
  local index, value = arg[i]:match("^(%d+)=(.+)$")
  assert(index, "bad setting " .. arg[i])
  assert(ARDOUR.LuaAPI.set_processor_param(proc, tonumber(index), tonumber(value)),
         "cannot set control " .. index)
end

for i = 0, controls - 1 do
  print(string.format("param %d|%s|%.9g", i, plugin:parameter_label(plugin:nth_parameter(i, true)),
                      ARDOUR.LuaAPI.get_processor_param(proc, i)))
end

assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
close_session()
print("saved")
