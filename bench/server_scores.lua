-- wrk script: score submissions, each one a new best so that every request rewrites the board.
-- PELKO_BENCH_TOKENS: comma-separated service tokens (one per wrk thread, reused round robin).
local tokens = {}
for t in string.gmatch(os.getenv("PELKO_BENCH_TOKENS") or "", "[^,]+") do tokens[#tokens + 1] = t end
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("token", tokens[(threads - 1) % #tokens + 1])
end

function init(args)
  score = 0
  headers = {
    ["Authorization"] = "Bearer " .. token,
    ["Accept"] = "application/json",
    ["Content-Type"] = "application/x-www-form-urlencoded",
  }
end

function request()
  score = score + 1
  local body = "score=" .. score .. "&token=Bearer%20" .. token
  return wrk.format("POST", "/oauth/games/score", headers, body)
end
