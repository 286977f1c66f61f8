/*
 * Reads an update manifest and decides whether it offers this platform something newer. The result
 * is an error text, an empty optional when there is nothing newer, or a filled `Release`. Versions
 * are compared only after the rest has been checked, so a faulty manifest is an error even when no
 * update is due.
 */
#include "core/update/manifest.h"

#include "core/base/base64.h"
#include "core/base/json.h"
#include "core/base/json_member.h"
#include "core/update/version.h"

namespace vellicor::update {

std::expected<std::optional<Release>, std::string> read_manifest(std::string_view text, std::string_view platform,
                                                                 std::string_view current) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::unexpected("the update manifest is not valid JSON: " + parsed.error());
  if (!parsed->is_object()) return std::unexpected("the update manifest is not a JSON object");
  const std::string* version = string_member(*parsed, "version");
  if (!version) return std::unexpected("the update manifest has no \"version\" text");
  // Parsed so that versions compare by number: as plain text, "1.10.0" would sort before "1.9.0".
  const auto offered = parse_version(*version);
  if (!offered) return std::unexpected("the update manifest's version \"" + *version + "\" is not a semantic version");
  const auto running = parse_version(current);
  if (!running)
    return std::unexpected("the running version \"" + std::string(current) + "\" is not a semantic version");

  Release release;
  release.version = *version;
  // Missing and null notes both leave `release.notes` as it began.
  if (const Json* notes = find_member(*parsed, "notes"); notes && !notes->is_null()) {
    if (!notes->is_string()) return std::unexpected("the update manifest's \"notes\" is neither text nor null");
    release.notes = notes->get<std::string>();
  }
  const Json* platforms = find_member(*parsed, "platforms");
  // A missing or malformed "platforms" and an unlisted platform all end as a null `entry`, and so
  // share one message.
  const Json* entry = platforms && platforms->is_object() ? find_member(*platforms, platform) : nullptr;
  if (!entry || !entry->is_object()) {
    return std::unexpected("the update manifest has no package for " + std::string(platform));
  }
  const std::string* url = string_member(*entry, "url");
  const std::string* signature = string_member(*entry, "signature");
  if (!url || !signature) {
    return std::unexpected("the update manifest's " + std::string(platform) + " entry lacks \"url\" or \"signature\"");
  }
  // Only the encoding is undone here; the release carries the decoded bytes on.
  auto signature_file = base64_decode(*signature);
  if (!signature_file) return std::unexpected("the update manifest's signature is not valid base64");
  release.url = *url;
  release.signature = std::move(*signature_file);

  // Equal counts as nothing newer, and so does older: a program at 1.4.0 is offered neither 1.4.0
  // nor 1.3.9.
  if (compare_versions(*offered, *running) <= 0) return std::nullopt;
  return release;
}

}  // namespace vellicor::update
