-- Switches the LV2 plug-in of a saved session off at one sample, the way
-- Ardour switches a plug-in that has a designated bypass port when the user
-- deactivates it: through that port's automation control (the one
-- PluginInsert::enable writes), here as an automation lane in Play, so the
-- export switches it mid-render. Saves and closes.
--
-- ardour7-lua ardour_bypass_lv2_session.lua DIR NAME URI PORT FRAME
--   PORT   the index of the port designated lv2:enabled
--   FRAME  the sample from which the plug-in is switched off
-- Prints, for the test to read:
--   enable <value before the lane>|<value after enable(false)>|<value after enable(true)>
--   lane <event count>
--   saved

local dir, name, uri, port, frame = arg[1], arg[2], arg[3], tonumber(arg[4]), tonumber(arg[5])
local session = load_session(dir, name)
assert(session, "cannot load the session " .. dir)

local proc = nil
for route in Session:get_tracks():iter() do
  local p = route:to_track():nth_plugin(0)
  if not p:isnil() and p:to_insert():plugin(0):unique_id() == uri then proc = p end
end
assert(proc, "no track with the plug-in " .. uri)
local insert = proc:to_insert()
local control = insert:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false)
assert(not control:isnil(), "no automation control for port " .. port)

-- What the processor box's switch does: enable(false) keeps the plug-in
-- active and writes 0 into the port, enable(true) writes 1.
local before = control:get_value()
insert:enable(false)
local off = control:get_value()
local still_active = proc:active()
insert:enable(true)
print(string.format("enable %g|%g|%g|%s", before, off, control:get_value(), tostring(still_active)))

local list = control:alist()
list:clear_list()
list:add(Temporal.timepos_t(0), 1, false, false)
list:add(Temporal.timepos_t(frame), 0, false, false)
control:set_automation_state(ARDOUR.AutoState.Play)
print(string.format("lane %d", list:size()))

assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
close_session()
print("saved")
