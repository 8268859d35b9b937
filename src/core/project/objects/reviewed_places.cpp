#include "project/objects/reviewed_places.h"

#include "project/project_folder_place.h"
#include "text/json.h"

namespace kto {

QString reviewedPlacesRecord(const QStringList &paths, const QString &projectFolder) {
    Json places = Json::array();
    for (const QString &path : paths) {
        Json place{{"path", toStd(path)}};
        if (isFileNamePattern(path)) {
            Json matches = Json::object();
            for (const QString &match : fileNamePatternMatches(path, projectFolder))
                matches[toStd(match)] = toStd(placeDestination(match, projectFolder).value_or(QString()));
            place["matches"] = std::move(matches);
        } else {
            place["leadsTo"] = toStd(placeDestination(path, projectFolder).value_or(QString()));
        }
        places.push_back(std::move(place));
    }
    return QString::fromStdString(places.dump());
}

QStringList movedPlaceLines(const QString &record, const QString &projectFolder, const QString &what) {
    const Json places = parseJson(record);
    if (!places.is_array())
        return {};
    const auto shown = [](const QString &destination) {
        return destination.isEmpty() ? QStringLiteral("nowhere that can be told")
                                     : QLatin1Char('"') + destination + QLatin1Char('"');
    };
    QStringList lines;
    const auto judge = [&](const QString &path, const QString &then) {
        const QString now = placeDestination(path, projectFolder).value_or(QString());
        if (now != then)
            lines << QStringLiteral("\"") + path + QStringLiteral("\" led to ") + shown(then) +
                         QStringLiteral(" when the ") + what + QStringLiteral(" was reviewed, and now leads to ") +
                         shown(now) + projectPlaceProblem(path, projectFolder).value_or(QStringLiteral("."));
        return now == then;
    };
    for (const Json &place : places) {
        const QString path = jsonString(place, "path");
        if (path.isEmpty())
            continue;
        if (const auto matches = place.find("matches"); matches != place.end() && matches->is_object()) {
            bool held = true;
            for (const auto &[match, then] : matches->items())
                held =
                    judge(QString::fromStdString(match), then.is_string() ? QString::fromStdString(then) : QString()) &&
                    held;
            // Files it matches now that it did not then are judged as the review judged them.
            if (const std::optional<QString> problem = projectReadProblem(path, projectFolder); held && problem)
                lines << QLatin1Char('"') + path + QLatin1Char('"') + *problem;
        } else if (judge(path, jsonString(place, "leadsTo"))) {
            if (const std::optional<QString> problem = projectPlaceProblem(path, projectFolder))
                lines << QLatin1Char('"') + path + QLatin1Char('"') + *problem;
        }
    }
    return lines;
}

} // namespace kto
