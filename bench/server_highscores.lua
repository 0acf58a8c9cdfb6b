-- wrk script: random leaderboard pages of 20 rows, as the game's leaderboard screen asks for them.
-- PELKO_BENCH_TOKENS: comma-separated service tokens (one per wrk thread, reused round robin).
-- PELKO_BENCH_PAGES: how many pages of 20 the board has.
local tokens = {}
for t in string.gmatch(os.getenv("PELKO_BENCH_TOKENS") or "", "[^,]+") do tokens[#tokens + 1] = t end
local pages = tonumber(os.getenv("PELKO_BENCH_PAGES") or "5000")
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("token", tokens[(threads - 1) % #tokens + 1])
  thread:set("seed", threads)
end

function init(args)
  math.randomseed(seed * 7919)
  headers = {["Authorization"] = "Bearer " .. token, ["Accept"] = "application/json"}
end

function request()
  local page = math.random(1, pages)
  return wrk.format("GET", "/oauth/games/highscore?page=" .. page .. "&per_page=20", headers)
end
